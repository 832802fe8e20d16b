// Whether a name a person typed (in an attribute text or a configuration
// file) stands for one of the system's fixed names. Both kSwitch (detector
// type names) and the configuration class (keywords, module types) decide it
// with this one function; each links the static library "loosematch" and so
// holds its own hidden copy, and neither library depends on the other.
#pragma once

namespace torva {

// 0 when text matches pattern, -1 when it does not. Bytes are compared
// case-sensitively, position by position, and a text matches when it is
//  - an abbreviation of the pattern at least n characters long, without a
//    differing character;
//  - the whole pattern with at most one differing character (same length);
//  - or the whole pattern followed by anything ("Clover-X" is "Clover").
// Nothing beyond either string's terminating NUL is read; a null string
// matches nothing.
int looseNameMatch(const char* text, const char* pattern, int n);

}  // namespace torva
