// PostScript text as normalised statements, read one byte at a time through the kernel.
#pragma once

#include "eps/filter/filter_types.h"

// What readStatement returns when no statement can be delivered: end of file or a failed read,
// a carriage return without a line feed, or a statement that grows too long.
inline constexpr int32_t kNoStatement = -1;

// Reads the next statement from the current position of fileHandle into statement, which has
// room for kStatementCapacity characters and a terminator. Blank runs become one blank, braces
// and line ends disappear, and lines are joined while a "/name" definition is open; defAlias
// (empty when there is none) closes a definition the way "def" does. Returns 1 with the
// statement terminated, kNoStatement (the buffer keeps what this call stored, terminated, or
// its earlier content when nothing was stored), or RC_BAD_PARAMETER without reading anything.
// On 1 the position stands just after the line feed that ended the statement, or on the byte
// that follows the "def" that closed the last open definition.
[[nodiscard]] int32_t readStatement(KernelHandle fileHandle, char* statement, const char* defAlias);
