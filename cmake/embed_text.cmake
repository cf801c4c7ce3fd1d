# Writes INPUT as a C++ raw string literal into OUTPUT.
file(READ ${INPUT} CONTENT)
file(WRITE ${OUTPUT} "R\"zorvik_board(${CONTENT})zorvik_board\"\n")
