// Text from file names, file contents and the system, made safe to print:
// a file name holding an escape sequence must not move the cursor, retitle
// the terminal or hide lines of the report, on a terminal or when a log is
// replayed on one later.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::cli {

// `text` with every control character written as an escape: tab, line feed
// and carriage return as \t, \n and \r, ESC as \e, other C0 controls and
// DEL as \xNN, C1 controls and the characters that reorder text on screen
// (bidirectional overrides and isolates) as \uNNNN, and bytes that are not
// UTF-8 as \xNN. Printable UTF-8 is kept as it is. With
// `keepLineBreaks`, a line feed stays a line feed (for messages made of
// several lines).
std::string TerminalText(std::string_view text, bool keepLineBreaks = false);

}  // namespace quorvel::cli
