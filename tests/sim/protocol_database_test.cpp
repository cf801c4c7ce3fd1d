// The protocol database as firmware keeps it: installation, look-up,
// notifications that report each new installation once, reinstallation that
// replaces an interface and notifies again, uninstallation that frees a handle
// left empty, the refusals UEFI gives for each, and the driver's image handle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/board.h"
#include "sim/notebook.h"
#include "sim/protocol_database.h"
#include "uefi/loaded_image.h"

// Exercises the simulated protocol database at two levels: the first fixture calls
// sim::ProtocolDatabase directly, the second goes through the boot services table of a whole
// sim::Notebook. In the direct tests the database signals an event, whose notify function draws
// the new handles from LocateHandle into a list, and the test compares that list with what it
// installed. The interfaces are addresses of plain integers that serve only as distinct pointers.
// The entry point declared here is used for its address alone, which must lie inside the image
// that the loaded-image protocol describes.
extern "C" EFI_STATUS EFIAPI DriverImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The two GUIDs differ in their first field only, so a comparison that skipped it would mix the
// protocols up. In the trace the first one reads A0A0A0A0-0001-0002-0304-05060708090A.
constexpr EFI_GUID kProtocolA = {0xA0A0A0A0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr EFI_GUID kProtocolB = {0xB0B0B0B0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// A notification as a driver writes one: on every signal it takes the new
// handles one at a time until there are none.
struct Watcher {
  sim::ProtocolDatabase* Database = nullptr;
  // The key RegisterNotify hands out; the notify function passes it back so that LocateHandle
  // knows which installations this watcher has already taken.
  void* Registration = nullptr;
  // In the order of the reports and with repeats kept, so a handle reported twice stands here
  // twice.
  std::vector<EFI_HANDLE> Reported;
};

// The buffer has room for one handle, so each successful call yields one and the loop goes on
// until the status is anything but EFI_SUCCESS. One signal may therefore stand for several
// installations.
VOID EFIAPI TakeNewHandles(EFI_EVENT, VOID* Context) {
  auto* W = static_cast<Watcher*>(Context);
  for (;;) {
    EFI_HANDLE Handle = nullptr;
    // Set again on every pass, because LocateHandle writes the size it used back into it.
    uint64_t Size = sizeof(Handle);
    if (W->Database->LocateHandle(ByRegisterNotify, nullptr, W->Registration, &Size, &Handle) != EFI_SUCCESS) return;
    W->Reported.push_back(Handle);
  }
}

// Takes nothing, so what is installed under its registration is still there for the test to fetch
// with the key.
VOID EFIAPI IgnoreSignal(EFI_EVENT, VOID*) {}

class ProtocolDatabaseTest : public ::testing::Test {
 protected:
  // A handle that is null on entry asks Install to create one. The check is an EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  EFI_HANDLE InstallOnNewHandle(const EFI_GUID& Protocol, void* Interface) {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(database_.Install(&Handle, Protocol, Interface), EFI_SUCCESS);
    return Handle;
  }
  // Call it before the installations that are to be reported, and once per test, since there is a
  // single watcher_. The event has to exist before RegisterNotify can take it, and the notify
  // function finds database and key through watcher_, its context. A failed ASSERT leaves this
  // function only, not the test that called it.
  void Watch(const EFI_GUID& Protocol) {
    watcher_.Database = &database_;
    EFI_EVENT Event = nullptr;
    ASSERT_EQ(events_.Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TakeNewHandles, &watcher_, nullptr, false, &Event),
              EFI_SUCCESS);
    ASSERT_EQ(database_.RegisterNotify(Protocol, Event, &watcher_.Registration), EFI_SUCCESS);
  }
  void* InterfaceOn(EFI_HANDLE Handle, const EFI_GUID& Protocol) {
    void* Interface = nullptr;
    EXPECT_EQ(database_.HandleProtocol(Handle, Protocol, &Interface), EFI_SUCCESS);
    return Interface;
  }
  // Has room for eight handles. More than that, like any other failure, comes back as an empty
  // list, so a test that needs more must enlarge the buffer. Size returns in bytes: with 8-byte
  // handles, 16 means two.
  std::vector<EFI_HANDLE> Located(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID* Protocol) {
    EFI_HANDLE Buffer[8] = {};
    uint64_t Size = sizeof(Buffer);
    if (database_.LocateHandle(Type, Protocol, nullptr, &Size, Buffer) != EFI_SUCCESS) return {};
    return std::vector<EFI_HANDLE>(Buffer, Buffer + Size / sizeof(EFI_HANDLE));
  }

  // The order of these members matters: events_ is built on violations_ and database_ on events_,
  // and they are destroyed in reverse.
  sim::Violations violations_;
  sim::Events events_{violations_};
  sim::ProtocolDatabase database_{events_};
  Watcher watcher_;
  // Their addresses are the interfaces; that of c_ also stands in for a pointer that is not a
  // handle.
  int a_ = 0, b_ = 0, c_ = 0;
};

TEST_F(ProtocolDatabaseTest, InstallAddsToANewOrAGivenHandleAndRefusesWhatUefiRefuses) {
  EFI_HANDLE First = InstallOnNewHandle(kProtocolA, &a_);
  ASSERT_TRUE(database_.IsHandle(First));
  // A copy, so that the test can tell whether Install changed the handle it was given.
  EFI_HANDLE Same = First;
  EXPECT_EQ(database_.Install(&Same, kProtocolB, &b_), EFI_SUCCESS);
  EXPECT_EQ(Same, First);
  EXPECT_EQ(InterfaceOn(First, kProtocolA), &a_);
  EXPECT_EQ(InterfaceOn(First, kProtocolB), &b_);

  // InstallProtocolInterface: EFI_INVALID_PARAMETER for a NULL Handle, for
  // what is not a handle, and for a protocol already on the handle (which
  // keeps its interface).
  EFI_HANDLE NotAHandle = &c_;
  EXPECT_EQ(database_.Install(nullptr, kProtocolA, &c_), EFI_INVALID_PARAMETER);
  EXPECT_EQ(database_.Install(&NotAHandle, kProtocolA, &c_), EFI_INVALID_PARAMETER);
  EXPECT_EQ(database_.Install(&Same, kProtocolA, &c_), EFI_INVALID_PARAMETER);
  EXPECT_EQ(InterfaceOn(First, kProtocolA), &a_);
  // None of the three refused calls left a new handle behind.
  EXPECT_THAT(Located(AllHandles, nullptr), ElementsAre(First));
}

TEST_F(ProtocolDatabaseTest, LookUpsFindInstallationsInOrderWithTheSizesUefiGives) {
  EFI_HANDLE First = InstallOnNewHandle(kProtocolA, &a_);
  EFI_HANDLE Second = InstallOnNewHandle(kProtocolA, &b_);
  EFI_HANDLE Other = InstallOnNewHandle(kProtocolB, &c_);

  void* Interface = nullptr;
  // Without a registration key the first installation wins, here &a_ and not &b_.
  EXPECT_EQ(database_.LocateProtocol(kProtocolA, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &a_);
  EXPECT_EQ(database_.HandleProtocol(Other, kProtocolA, &Interface), EFI_UNSUPPORTED);
  // Interface still held &a_ from the look-up before, so this shows that the refusal itself clears
  // it.
  EXPECT_EQ(Interface, nullptr);

  EFI_HANDLE One = nullptr;
  // Room for one handle where two carry the protocol: the call must refuse and write back the size
  // of both.
  uint64_t Size = sizeof(One);
  EXPECT_EQ(database_.LocateHandle(ByProtocol, &kProtocolA, nullptr, &Size, &One), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 2 * sizeof(EFI_HANDLE));
  EXPECT_THAT(Located(ByProtocol, &kProtocolA), ElementsAre(First, Second));
  EXPECT_THAT(Located(AllHandles, nullptr), ElementsAre(First, Second, Other));
  constexpr EFI_GUID kNobodys = {0xDEAD, 0, 0, {}};
  EXPECT_EQ(database_.LocateProtocol(kNobodys, nullptr, &Interface), EFI_NOT_FOUND);
}

TEST_F(ProtocolDatabaseTest, NotificationReportsEachInstallationAfterTheRegistrationOnce) {
  InstallOnNewHandle(kProtocolA, &a_);  // before the registration: never reported
  Watch(kProtocolA);
  EFI_HANDLE First = InstallOnNewHandle(kProtocolA, &b_);
  // An installation of another protocol between the two must not show up in the report.
  InstallOnNewHandle(kProtocolB, &c_);
  EFI_HANDLE Second = InstallOnNewHandle(kProtocolA, &c_);
  EXPECT_THAT(watcher_.Reported, ElementsAre(First, Second));

  // LocateProtocol with a registration key: the next new interface.
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(events_.Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreSignal, nullptr, nullptr, false, &Event),
            EFI_SUCCESS);
  void* Key = nullptr;
  // A second registration for the same protocol has a key of its own, with its own record of what
  // is new.
  ASSERT_EQ(database_.RegisterNotify(kProtocolA, Event, &Key), EFI_SUCCESS);
  InstallOnNewHandle(kProtocolA, &a_);
  void* Interface = nullptr;
  EXPECT_EQ(database_.LocateProtocol(kProtocolA, Key, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &a_);
  // The call before took the one interface installed since the registration, so nothing new is
  // left.
  EXPECT_EQ(database_.LocateProtocol(kProtocolA, Key, &Interface), EFI_NOT_FOUND);
}

TEST_F(ProtocolDatabaseTest, ReinstallReplacesTheInterfaceAndReportsTheHandleAgain) {
  Watch(kProtocolA);
  EFI_HANDLE Handle = InstallOnNewHandle(kProtocolA, &a_);
  // A second protocol on the same handle, to show at the end that reinstalling the first leaves it
  // alone.
  ASSERT_EQ(database_.Install(&Handle, kProtocolB, &c_), EFI_SUCCESS);

  EXPECT_EQ(database_.Reinstall(Handle, kProtocolA, &a_, &b_), EFI_SUCCESS);
  EXPECT_EQ(InterfaceOn(Handle, kProtocolA), &b_);
  void* Interface = nullptr;
  EXPECT_EQ(database_.LocateProtocol(kProtocolA, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &b_);
  // The same interface again: no replacement, but the notifications run.
  EXPECT_EQ(database_.Reinstall(Handle, kProtocolA, &b_, &b_), EFI_SUCCESS);
  EXPECT_EQ(InterfaceOn(Handle, kProtocolA), &b_);
  // One report for the installation, one for the replacement and one for the reinstallation of the
  // same interface.
  EXPECT_THAT(watcher_.Reported, ElementsAre(Handle, Handle, Handle));
  EXPECT_EQ(InterfaceOn(Handle, kProtocolB), &c_);
}

TEST_F(ProtocolDatabaseTest, UninstallRemovesTheInterfaceAndFreesAHandleLeftEmpty) {
  EFI_HANDLE Handle = InstallOnNewHandle(kProtocolA, &a_);
  ASSERT_EQ(database_.Install(&Handle, kProtocolB, &b_), EFI_SUCCESS);
  EFI_HANDLE Other = InstallOnNewHandle(kProtocolB, &c_);

  EXPECT_EQ(database_.Uninstall(Handle, kProtocolA, &a_), EFI_SUCCESS);
  // The second protocol still holds the handle, so removing the first must not free it.
  ASSERT_TRUE(database_.IsHandle(Handle));
  void* Interface = nullptr;
  EXPECT_EQ(database_.HandleProtocol(Handle, kProtocolA, &Interface), EFI_UNSUPPORTED);
  EXPECT_EQ(database_.LocateProtocol(kProtocolA, nullptr, &Interface), EFI_NOT_FOUND);

  EXPECT_EQ(database_.Uninstall(Handle, kProtocolB, &b_), EFI_SUCCESS);
  EXPECT_FALSE(database_.IsHandle(Handle));
  // The status changes from EFI_UNSUPPORTED to EFI_INVALID_PARAMETER: the value no longer names a
  // handle at all, where before the handle merely lacked the protocol.
  EXPECT_EQ(database_.HandleProtocol(Handle, kProtocolB, &Interface), EFI_INVALID_PARAMETER);
  // The stale value is not null, so Install must refuse it instead of creating a new handle.
  EXPECT_EQ(database_.Install(&Handle, kProtocolA, &a_), EFI_INVALID_PARAMETER);
  EXPECT_THAT(Located(AllHandles, nullptr), ElementsAre(Other));
  EXPECT_THAT(Located(ByProtocol, &kProtocolB), ElementsAre(Other));
}

// Reinstall and Uninstall refuse an interface that is not there and what is
// not a handle, and change nothing: no interface, no handle, no notification.
TEST_F(ProtocolDatabaseTest, ReinstallAndUninstallOfWhatIsNotInstalledChangeNothing) {
  Watch(kProtocolA);
  EFI_HANDLE Handle = InstallOnNewHandle(kProtocolA, &a_);
  EFI_HANDLE NotAHandle = &c_;
  struct Case {
    const char* What;
    bool Reinstall;
    EFI_HANDLE Target;
    const EFI_GUID* Protocol;
    // The interface claimed to be installed now; for a reinstallation the new one is &c_ in every
    // case.
    void* Interface;
    EFI_STATUS Expected;
  };
  const Case kCases[] = {
      {"reinstall of another interface", true, Handle, &kProtocolA, &b_, EFI_NOT_FOUND},
      {"reinstall of a protocol the handle lacks", true, Handle, &kProtocolB, &a_, EFI_NOT_FOUND},
      {"reinstall on what is not a handle", true, NotAHandle, &kProtocolA, &a_, EFI_INVALID_PARAMETER},
      {"reinstall on a NULL handle", true, nullptr, &kProtocolA, &a_, EFI_INVALID_PARAMETER},
      {"uninstall of another interface", false, Handle, &kProtocolA, &b_, EFI_NOT_FOUND},
      {"uninstall of a protocol the handle lacks", false, Handle, &kProtocolB, &a_, EFI_NOT_FOUND},
      {"uninstall on what is not a handle", false, NotAHandle, &kProtocolA, &a_, EFI_INVALID_PARAMETER},
      {"uninstall on a NULL handle", false, nullptr, &kProtocolA, &a_, EFI_INVALID_PARAMETER},
  };
  for (const Case& C : kCases) {
    // Since &c_ is installed nowhere beforehand, a replacement made by mistake would show in the
    // look-up below.
    const EFI_STATUS Status = C.Reinstall ? database_.Reinstall(C.Target, *C.Protocol, C.Interface, &c_)
                                          : database_.Uninstall(C.Target, *C.Protocol, C.Interface);
    EXPECT_EQ(Status, C.Expected) << C.What;
    EXPECT_EQ(InterfaceOn(Handle, kProtocolA), &a_) << C.What;
    EXPECT_THAT(Located(AllHandles, nullptr), ElementsAre(Handle)) << C.What;
  }
  // Checked once after all cases: the single entry comes from the installation, and any wrong
  // notification would have added another.
  EXPECT_THAT(watcher_.Reported, ElementsAre(Handle));
}

// While the notification waits for its TPL, what is uninstalled again is not
// reported, and an interface installed, removed and installed again on one
// handle is reported once.
TEST_F(ProtocolDatabaseTest, NotificationReportsOnlyWhatIsStillInstalledWhenItRuns) {
  Watch(kProtocolA);
  // Created with the other protocol, so the handle survives when the watched one is removed from
  // it below.
  EFI_HANDLE Kept = InstallOnNewHandle(kProtocolB, &b_);
  // The watcher's event runs at TPL_CALLBACK, which is lower than TPL_NOTIFY, so its notify
  // function stays pending until the level is restored.
  const EFI_TPL Old = events_.Raise(TPL_NOTIFY);
  EFI_HANDLE Gone = InstallOnNewHandle(kProtocolA, &a_);
  EXPECT_EQ(database_.Uninstall(Gone, kProtocolA, &a_), EFI_SUCCESS);
  ASSERT_EQ(database_.Install(&Kept, kProtocolA, &a_), EFI_SUCCESS);
  EXPECT_EQ(database_.Uninstall(Kept, kProtocolA, &a_), EFI_SUCCESS);
  ASSERT_EQ(database_.Install(&Kept, kProtocolA, &a_), EFI_SUCCESS);
  EFI_HANDLE Replaced = InstallOnNewHandle(kProtocolA, &b_);
  // Installed and replaced while the notification waits: two changes, but one report.
  EXPECT_EQ(database_.Reinstall(Replaced, kProtocolA, &b_, &c_), EFI_SUCCESS);
  // The pending notify function runs here, and sees the database as it is now.
  events_.Restore(Old);
  EXPECT_THAT(watcher_.Reported, ElementsAre(Kept, Replaced));
}

// The driver's image handle, through the boot services the driver is given.
class DriverImageHandleTest : public ::testing::Test {
 protected:
  EFI_BOOT_SERVICES* BS() { return notebook_->SystemTable()->BootServices; }
  // Empty until a test creates it, so that each test can choose its board first; BS() must not be
  // called before that.
  std::unique_ptr<sim::Notebook> notebook_;
};

TEST_F(DriverImageHandleTest, CarriesTheLoadedImageWhileTheImageIsLoaded) {
  notebook_ = std::make_unique<sim::Notebook>(sim::DefaultBoard());
  EXPECT_EQ(notebook_->ImageHandle(), nullptr);
  ASSERT_EQ(notebook_->LoadDriver().EntryStatus, EFI_SUCCESS);
  EFI_HANDLE Image = notebook_->ImageHandle();
  VOID* Interface = nullptr;
  ASSERT_EQ(BS()->HandleProtocol(Image, &EFI_LOADED_IMAGE_PROTOCOL::Guid, &Interface), EFI_SUCCESS);
  const auto* Loaded = static_cast<const EFI_LOADED_IMAGE_PROTOCOL*>(Interface);
  EXPECT_EQ(Loaded->Revision, 0x1000u);
  EXPECT_EQ(Loaded->SystemTable, notebook_->SystemTable());
  const auto Entry = reinterpret_cast<uintptr_t>(&DriverImageEntry);
  const auto Base = reinterpret_cast<uintptr_t>(Loaded->ImageBase);
  EXPECT_LE(Base, Entry);
  // The image covers its base up to, but not including, base plus size.
  EXPECT_LT(Entry, Base + Loaded->ImageSize);
  EXPECT_EQ(Loaded->ImageCodeType, EfiBootServicesCode);
  EXPECT_EQ(Loaded->ImageDataType, EfiBootServicesData);
  EXPECT_EQ(Loaded->Unload, nullptr);
  // Must come before the list is read, since these checks add to it.
  notebook_->CheckEndOfBoot();
  EXPECT_THAT(notebook_->GetViolations().List(), IsEmpty());
}

TEST_F(DriverImageHandleTest, GoesWithTheImageUnloadedAfterAnErrorReturn) {
  sim::Board B = sim::DefaultBoard();
  // Major revision in the upper half and minor in the lower: 0001000Ah, which is revision 1.10.
  B.SystemTableRevision = (1u << 16) | 10;  // the entry returns EFI_UNSUPPORTED
  notebook_ = std::make_unique<sim::Notebook>(B);
  ASSERT_EQ(notebook_->LoadDriver().EntryStatus, EFI_UNSUPPORTED);
  EXPECT_EQ(notebook_->ImageHandle(), nullptr);
  // The handle must be gone from the database too, not just from the notebook's own record.
  EXPECT_THAT(notebook_->GetProtocols().HandlesWith(EFI_LOADED_IMAGE_PROTOCOL::Guid), IsEmpty());
  notebook_->CheckEndOfBoot();
  EXPECT_THAT(notebook_->GetViolations().List(), IsEmpty());
}

// A wrong Reinstall or Uninstall through the boot services is refused as
// UEFI refuses it and recorded as a violation; a right one is neither.
TEST_F(DriverImageHandleTest, ReinstallAndUninstallThroughBootServices) {
  notebook_ = std::make_unique<sim::Notebook>(sim::DefaultBoard());
  int Old = 0, New = 0;
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(BS()->InstallProtocolInterface(&Handle, &kProtocolA, EFI_NATIVE_INTERFACE, &Old), EFI_SUCCESS);
  EXPECT_EQ(BS()->ReinstallProtocolInterface(Handle, &kProtocolA, &Old, &New), EFI_SUCCESS);
  EXPECT_THAT(notebook_->GetViolations().List(), IsEmpty());

  // The same call as before now fails, because &Old was replaced by &New and is no longer on the
  // handle.
  EXPECT_EQ(BS()->ReinstallProtocolInterface(Handle, &kProtocolA, &Old, &New), EFI_NOT_FOUND);
  EXPECT_EQ(BS()->UninstallProtocolInterface(Handle, &kProtocolA, &Old), EFI_NOT_FOUND);
  EXPECT_EQ(BS()->UninstallProtocolInterface(Handle, nullptr, &New), EFI_INVALID_PARAMETER);
  EXPECT_THAT(notebook_->GetViolations().List(),
              ElementsAre(HasSubstr("ReinstallProtocolInterface"), HasSubstr("UninstallProtocolInterface"),
                          HasSubstr("UninstallProtocolInterface")));

  // Names the interface that is really installed. It is the last one, so the handle goes with it.
  EXPECT_EQ(BS()->UninstallProtocolInterface(Handle, &kProtocolA, &New), EFI_SUCCESS);
  EXPECT_FALSE(notebook_->GetProtocols().IsHandle(Handle));
  EXPECT_THAT(notebook_->GetTrace().Filter({"BS.ReinstallProtocolInterface", "BS.UninstallProtocolInterface"}),
              ElementsAre("BS.ReinstallProtocolInterface(A0A0A0A0-0001-0002-0304-05060708090A) -> EFI_SUCCESS",
                          "BS.ReinstallProtocolInterface(A0A0A0A0-0001-0002-0304-05060708090A) -> EFI_NOT_FOUND",
                          "BS.UninstallProtocolInterface(A0A0A0A0-0001-0002-0304-05060708090A) -> EFI_NOT_FOUND",
                          "BS.UninstallProtocolInterface(NULL) -> EFI_INVALID_PARAMETER",
                          "BS.UninstallProtocolInterface(A0A0A0A0-0001-0002-0304-05060708090A) -> EFI_SUCCESS"));
}

}  // namespace
