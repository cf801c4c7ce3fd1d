// The wake stub's machine code (see wake_stub.h). It is data in the sleep
// program's image, copied to its page before it runs, so every reference to
// its own bytes is an offset from RigWakeStubStart: in real mode through DS
// = CS, in protected mode from EBX, the stub's linear address. Nothing in it
// needs a relocation.
#include "e2e/s3/wake_stub.h"

asm(R"(
  .section .rdata$rigwakestub, "dr"
  .p2align 4
  .globl RigWakeStubStart
  .globl RigWakeStubData
  .globl RigWakeStubEnd

  .set kGpuCommandCf8, 0x80001004      # 0:2.0 register 04h: command, status above
  .set kGpuBar0Cf8, 0x80001010         # 0:2.0 register 10h: BAR0
  .set kCom1, 0x3F8
  .set kCodeSelector, 0x08
  .set kDataSelector, 0x10

  .code16
RigWakeStubStart:
  cli
  cld
  # The resume path leaves no stack: take one in the stub's page.
  mov %cs, %ax
  mov %ax, %ds
  mov %ax, %ss
  mov $(StubStackTop - RigWakeStubStart), %sp
  movzwl %ax, %ebx
  shl $4, %ebx

  # What the resume left in 0:2.0, read before anything is changed.
  mov $0xCF8, %dx
  mov $kGpuCommandCf8, %eax
  out %eax, %dx
  mov $0xCFC, %dx
  in %dx, %eax
  mov %eax, (FoundCommand - RigWakeStubStart)
  mov $0xCF8, %dx
  mov $kGpuBar0Cf8, %eax
  out %eax, %dx
  mov $0xCFC, %dx
  in %dx, %eax
  mov %eax, (FoundBar0 - RigWakeStubStart)

  # Flat 32-bit protected mode, to reach the marker wherever it lies.
  leal (StubGdt - RigWakeStubStart)(%ebx), %eax
  mov %eax, (StubGdtBase - RigWakeStubStart)
  leal (StubProtectedMode - RigWakeStubStart)(%ebx), %eax
  mov %eax, (StubFarJumpOffset - RigWakeStubStart)
  lgdtl (StubGdtLimit - RigWakeStubStart)
  mov %cr0, %eax
  or $1, %eax
  mov %eax, %cr0
  ljmpl *(StubFarJumpOffset - RigWakeStubStart)

  .code32
StubProtectedMode:
  mov $kDataSelector, %ax
  mov %ax, %ds
  mov %ax, %es
  mov %ax, %ss
  leal (StubStackTop - RigWakeStubStart)(%ebx), %esp
  mov (RigWakeStubData - RigWakeStubStart)(%ebx), %esi
  mov (%esi), %eax
  mov %eax, (FoundMarker - RigWakeStubStart)(%ebx)

  # COM1 as the reset left it: 8 data bits, no parity, one stop bit,
  # divisor 1 (115200 baud).
  mov $(kCom1 + 3), %dx
  mov $0x83, %al
  out %al, %dx
  mov $kCom1, %dx
  mov $0x01, %al
  out %al, %dx
  mov $(kCom1 + 1), %dx
  mov $0x00, %al
  out %al, %dx
  mov $(kCom1 + 3), %dx
  mov $0x03, %al
  out %al, %dx

  leal (TextCommand - RigWakeStubStart)(%ebx), %esi
  movzwl (FoundCommand - RigWakeStubStart)(%ebx), %ebp
  mov $16, %ecx
  call StubPrintField
  leal (TextBar0 - RigWakeStubStart)(%ebx), %esi
  mov (FoundBar0 - RigWakeStubStart)(%ebx), %ebp
  mov $32, %ecx
  call StubPrintField
  leal (TextMarker - RigWakeStubStart)(%ebx), %esi
  mov (FoundMarker - RigWakeStubStart)(%ebx), %ebp
  mov $32, %ecx
  call StubPrintField
  leal (TextLineEnd - RigWakeStubStart)(%ebx), %esi
  call StubPrintText

StubHalt:
  cli
  hlt
  jmp StubHalt

# ESI: the field's text; EBP: its value; ECX: the value's width in bits.
StubPrintField:
  call StubPrintText
  mov %ebp, %eax
  jmp StubPrintHex

# ESI: a NUL-terminated text.
StubPrintText:
  lodsb
  test %al, %al
  jz 1f
  call StubPutChar
  jmp StubPrintText
1:
  ret

# EAX: the value; ECX: its width in bits, a multiple of 4. Written as
# upper-case hexadecimal digits, leading zeros included, and h.
StubPrintHex:
  mov %eax, %edi
1:
  sub $4, %ecx
  mov %edi, %eax
  shr %cl, %eax
  and $0xF, %eax
  movb (HexDigits - RigWakeStubStart)(%ebx, %eax), %al
  call StubPutChar
  test %ecx, %ecx
  jnz 1b
  mov $'h', %al
  call StubPutChar
  ret

# AL: one byte, sent once the transmit holding register is empty.
StubPutChar:
  push %eax
  mov $(kCom1 + 5), %dx
1:
  in %dx, %al
  test $0x20, %al
  jz 1b
  pop %eax
  mov $kCom1, %dx
  out %al, %dx
  ret

  .p2align 3
StubGdt:
  .quad 0
  .quad 0x00CF9A000000FFFF             # kCodeSelector: flat 4 GiB, 32-bit code
  .quad 0x00CF92000000FFFF             # kDataSelector: flat 4 GiB, data
StubGdtLimit:
  .word 3 * 8 - 1
StubGdtBase:
  .long 0
StubFarJumpOffset:
  .long 0
  .word kCodeSelector

  .p2align 2
RigWakeStubData:
  .long 0                              # RIG_WAKE_STUB_DATA.MarkerAddress
FoundCommand:
  .long 0
FoundBar0:
  .long 0
FoundMarker:
  .long 0
HexDigits:
  .ascii "0123456789ABCDEF"
TextCommand:
  .asciz "@rig s3-wake command "
TextBar0:
  .asciz " bar0 "
TextMarker:
  .asciz " marker "
TextLineEnd:
  .asciz "\r\n"

  .p2align 4
  .skip 256
StubStackTop:
RigWakeStubEnd:
  .code64
  .text
)");
