#pragma once
// Man page text made from the product's tables: words escaped for roff, and the blocks of a page
// that are made rather than written, between a pair of comment lines:
//   .\" made from the TABLE; do not edit: kaplo-manpages writes it
//   ...
//   .\" end of what is made from the TABLE
#include <string>

// A line of running text for roff: "-" as "\-", "\" as "\\", a leading "." or "'" guarded.
std::string RoffLine(const std::string& text);
// A word or words as one argument of a roff request, in double quotes.
std::string RoffQuoted(const std::string& text);
// The page with the block named `table` holding `body` (which ends with a newline); false (the
// page untouched) when the page has no such block.
bool ReplaceMadeBlock(std::string& page, const std::string& table, const std::string& body);
