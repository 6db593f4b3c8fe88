/*
 * Turns a Manifest into lines of text and back, and describes live files by size, modification
 * time and content hash. ManifestText and ParseManifest mirror each other, so a key or field added
 * to one has to be added to the other. What the parser refuses goes through Damaged, which throws,
 * so a caller gets no half-read manifest. StateOf records a file and StillAs compares a file with
 * such a record; both build on Outline and ContentHash.
 */
#include "app/keep_manifest.h"

#include <fmt/format.h>
#include <xxhash.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <sstream>

#include "env/env.h"
#include "platform/error.h"

namespace vesk::app {

namespace {

// The parser compares the whole first line with this, number included, so changing it makes
// manifests already on disk unreadable.
constexpr const char* kMagic = "vesk-previous 1";

[[noreturn]] void Damaged(const std::string& why) {
  throw Error(errnum::kInvalidArgument,
              fmt::format("The kept state's manifest is damaged ({}): nothing is put back.", why));
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

template <typename Number>
Number NumberOf(const std::string& text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "12x" yields 12 with the end short
  // of the text; the second test refuses that. A value too large for Number sets the error
  // instead.
  if (error != std::errc() || end != text.data() + text.size())
    Damaged("a number is \"" + text + "\"");
  return value;
}

// A name is one of ours: no folder part, nothing that climbs out of the keep folder.
const std::string& PlainName(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    Damaged("a file name is \"" + name + "\"");
  }
  return name;
}

std::string Hex(const unsigned char* data, unsigned size) {
  std::string text;
  // Two digits for each byte, zero-padded: 10 becomes "0a", so texts of equal hashes are equal.
  for (unsigned i = 0; i < size; ++i) text += fmt::format("{:02x}", data[i]);
  return text;
}

}  // namespace

std::vector<std::string> Manifest::KeptNames() const {
  std::vector<std::string> names;
  for (const KeptFile& file : files) {
    // An absent file has no copy in the keep folder, hence no name to hold on to.
    if (!file.absent) names.push_back(file.kept);
  }
  if (server_backup) names.push_back(*server_backup);
  return names;
}

std::string ManifestText(const Manifest& m) {
  std::string text = fmt::format("{}\ntime {}\nstaged", kMagic, m.time);
  for (const std::string& name : m.staged) text += " " + name;
  text += '\n';
  for (const KeptFile& f : m.files) {
    text += f.absent ? fmt::format("absent {}\n", f.name)
                     : fmt::format("file {} {} {}\n", f.name, f.kept, f.size);
  }
  if (m.server_backup) {
    text += fmt::format("server {} {}\n", *m.server_backup,
                        m.server_backup_size ? std::to_string(*m.server_backup_size) : "-");
  }
  // "ended" must precede the "after" lines, because the parser accepts those only once it has seen
  // it.
  if (m.ended) {
    text += "ended\n";
    for (const FileState& s : m.after) {
      text += s.absent
                  ? fmt::format("after-absent {}\n", s.name)
                  : fmt::format("after {} {} {} {}\n", s.name, s.size, s.modified_ns, s.xxh128);
    }
  }
  // The closing line lets the parser tell a whole manifest from one cut off part-way.
  return text + "end\n";
}

Manifest ParseManifest(const std::string& text) {
  Manifest m;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kMagic) Damaged("it does not begin as one");
  bool end = false;
  while (std::getline(in, line)) {
    if (end) Damaged("there is more after its end");
    const std::vector<std::string> w = Words(line);
    const std::string key = w.empty() ? "" : w[0];
    const auto fields = [&](std::size_t n) {
      // n leaves out the key: a "file" line has 3 fields, so 4 words.
      if (w.size() != n + 1) Damaged("the line \"" + line + "\"");
    };
    if (key == "time") {
      fields(1);
      m.time = w[1];
    } else if (key == "staged") {
      for (std::size_t i = 1; i < w.size(); ++i) m.staged.push_back(PlainName(w[i]));
    } else if (key == "file") {
      fields(3);
      m.files.push_back({PlainName(w[1]), false, PlainName(w[2]), NumberOf<std::uint64_t>(w[3])});
    } else if (key == "absent") {
      fields(1);
      m.files.push_back({PlainName(w[1]), true, "", 0});
    } else if (key == "server") {
      fields(2);
      m.server_backup = PlainName(w[1]);
      if (w[2] != "-") m.server_backup_size = NumberOf<std::uint64_t>(w[2]);
    } else if (key == "ended") {
      fields(0);
      m.ended = true;
    } else if (key == "after" && m.ended) {
      fields(4);
      m.after.push_back({PlainName(w[1]), false, NumberOf<std::uint64_t>(w[2]),
                         NumberOf<std::int64_t>(w[3]), w[4]});
    } else if (key == "after-absent" && m.ended) {
      fields(1);
      m.after.push_back({PlainName(w[1]), true, 0, 0, ""});
    } else if (key == "end") {
      fields(0);
      end = true;
    } else {
      // A blank line ends here too, as does an "after" line that comes before "ended".
      Damaged("the line \"" + line + "\"");
    }
  }
  if (!end) Damaged("it is cut short");
  return m;
}

namespace {

// Size and time, without reading the content.
FileState Outline(const std::string& path, const std::string& name,
                  std::unique_ptr<env::File>& file) {
  // `file` is left null for an absent path, and the callers take that as the sign that there is
  // nothing to hash.
  env::Env& env = env::CurrentEnv();
  FileState state;
  state.name = name;
  if (!env.Stat(path)) {
    state.absent = true;
    return state;
  }
  file = env.Open(path, env::OpenOptions::Read());
  const env::FileInfo info = file->Info();
  state.size = info.size;
  // Widened before multiplying so the product is computed in 64 bits: 2 s and 5 ns give
  // 2000000005.
  state.modified_ns =
      static_cast<std::int64_t>(info.modified.tv_sec) * 1000000000 + info.modified.tv_nsec;
  return state;
}

std::string ContentHash(env::File& file, std::uint64_t size) {
  const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> xxh(XXH3_createState(),
                                                                     XXH3_freeState);
  if (!xxh || XXH3_128bits_reset(xxh.get()) != XXH_OK) {
    throw Error(errnum::kInvalidArgument, "The live file's hash cannot be computed.");
  }
  // No bigger than the file, and not cleared: a small file's hash would otherwise clear a
  // whole piece of memory it never uses.
  const auto buffer_size =
      static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, std::uint64_t{1} << 20));
  // An empty file still gets one byte of buffer; a 3 MiB file goes through a buffer of 1 MiB.
  const std::unique_ptr<char[]> buffer(new char[buffer_size]);
  for (std::uint64_t offset = 0;;) {
    const std::size_t n = file.ReadAt(offset, buffer.get(), buffer_size);
    // The loop ends on an empty read, not at `size`, which only sets the buffer; a short read
    // merely advances the offset by what came.
    if (n == 0) break;
    XXH3_128bits_update(xxh.get(), buffer.get(), n);
    offset += n;
  }
  XXH128_canonical_t canonical;
  // The canonical form has a fixed byte order, so the hex text does not depend on the machine that
  // wrote it.
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(xxh.get()));
  return Hex(canonical.digest, sizeof canonical.digest);
}

}  // namespace

FileState StateOf(const std::string& path, const std::string& name) {
  std::unique_ptr<env::File> file;
  FileState state = Outline(path, name, file);
  // For an absent file the hash stays empty and the size and time stay 0, the same values the
  // parser gives an "after-absent" line.
  if (file) state.xxh128 = ContentHash(*file, state.size);
  return state;
}

bool StillAs(const std::string& path, const FileState& recorded) {
  std::unique_ptr<env::File> file;
  FileState now = Outline(path, recorded.name, file);
  if (now.absent != recorded.absent || now.size != recorded.size ||
      now.modified_ns != recorded.modified_ns) {
    return false;
  }
  if (file) now.xxh128 = ContentHash(*file, now.size);
  // The name was copied from `recorded`, and the size, time and absence have just been found
  // equal, so the hash decides here.
  return now == recorded;
}

}  // namespace vesk::app
