#pragma once

// The code page of a Jet 3 file's text. Jet 3 keeps text one byte a character (two for
// the lead bytes of an East Asian code page) in the code page of the machine that wrote
// the file, and its header says 1252 whatever that was; the user names the right one
// (VESK_JET3_CODEPAGE). Jet 4 and ACCDB keep UCS-2 and need none.

#include <iconv.h>

#include <memory>
#include <span>
#include <string>

namespace vesk::mdb {

inline constexpr const char* kJet3CodePageSetting = "VESK_JET3_CODEPAGE";

class CodePage {
 public:
  // `name` is an iconv name ("GBK", "CP1251") or a Windows code page number ("936");
  // empty is Windows-1252. Throws 3343 naming the setting for one iconv does not know.
  explicit CodePage(const std::string& name = "");

  // The name in force, as iconv knows it.
  const std::string& name() const { return name_; }

  // The text of `bytes`, as UTF-8. A byte sequence the code page does not hold becomes
  // U+FFFD, and `clean` (when given) turns false; in Windows-1252, a byte it leaves
  // undefined keeps its Latin-1 value and turns `clean` false.
  std::string Decode(std::span<const unsigned char> bytes, bool* clean = nullptr) const;

 private:
  struct Closer {
    void operator()(void* cd) const;
  };
  std::string name_;
  std::unique_ptr<void, Closer> cd_;  // null for Windows-1252, decoded by our own table
};

}  // namespace vesk::mdb
