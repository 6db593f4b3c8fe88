#include "dataaccess/mdb/code_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "dataaccess/mdb/errors.h"
#include "dataaccess/windows_1252.h"
#include "platform/error.h"

namespace vesk::mdb {

namespace {

constexpr const char* kWindows1252 = "WINDOWS-1252";
constexpr const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// A Windows code page number is iconv's "CP" and the number.
std::string IconvName(const std::string& name) {
  const bool number = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isdigit(c) != 0;
  });
  return number ? "CP" + name : name;
}

}  // namespace

void CodePage::Closer::operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }

CodePage::CodePage(const std::string& name) : name_(Upper(IconvName(name))) {
  if (name_.empty() || name_ == "CP1252" || name_ == kWindows1252) {
    name_ = kWindows1252;
    return;
  }
  const iconv_t cd = iconv_open("UTF-8", name_.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw Error(kInvalidArgument,
                fmt::format("{}={} names no code page this system knows (give an iconv name "
                            "such as GBK or a Windows code page number such as 936).",
                            kJet3CodePageSetting, name));
  }
  cd_.reset(cd);
}

std::string CodePage::Decode(std::span<const unsigned char> bytes, bool* clean) const {
  if (!cd_) {
    // The five bytes Windows-1252 leaves undefined: no Windows-1252 text holds them, text
    // of another code page often does.
    if (clean != nullptr && std::any_of(bytes.begin(), bytes.end(), IsCp1252Undefined)) {
      *clean = false;
    }
    return Cp1252ToUtf8(bytes.data(), bytes.size());
  }
  const auto cd = static_cast<iconv_t>(cd_.get());
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  // UTF-8 takes at most four bytes for a character that takes one byte or more here.
  std::string chunk(4 * bytes.size() + 4, '\0');
  auto* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* at = chunk.data();
    std::size_t out_left = chunk.size();
    const std::size_t done = iconv(cd, &in, &in_left, &at, &out_left);
    out.append(chunk.data(), static_cast<std::size_t>(at - chunk.data()));
    if (done != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A byte the code page does not hold, or a lead byte without its partner.
    out += kReplacement;
    if (clean != nullptr) *clean = false;
    ++in;
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace vesk::mdb
