#pragma once

// Jet SQL's reserved words, one list for whoever writes Jet SQL and for the Jet stand-in
// that reads it: the keywords of its statements, its constants (True, False, Yes, No,
// Null), the type names of its DDL and its aggregate and other function names. Words
// compare without regard to ASCII case.

#include <string_view>

namespace vesk::dao {

// A name spelt as one of these is written in brackets. Bracketing a word that the engine
// would have taken bare is harmless, so the list errs on the long side.
bool IsJetReservedWord(std::string_view word);

// The reserved words the Jet stand-in's parser reads as keywords or constants wherever
// they stand, so that it takes a name spelt so only in brackets; the others (type and
// function names, words of statements it does not parse) it also takes bare, as Jet
// takes many of them.
bool IsJetKeyword(std::string_view word);

}  // namespace vesk::dao
