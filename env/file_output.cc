/*
 * Collects printed text in a 64 KiB buffer and writes it to a File in order, at a running offset.
 * The first failed write ends all further writing, and only Finish throws it, since destruction
 * stays silent.
 */
#include "env/file_output.h"

#include <utility>

namespace vesk::env {

FileOutputBuffer::FileOutputBuffer(std::unique_ptr<File> file)
    : file_(std::move(file)), buffer_(std::size_t{64} << 10) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FileOutputBuffer::~FileOutputBuffer() { WriteOut(); }

bool FileOutputBuffer::WriteOut() {
  const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  if (failure_) return false;
  if (size == 0) return true;
  try {
    file_->WriteAt(offset_, buffer_.data(), size);
    offset_ += size;
    return true;
  } catch (const OsError& e) {
    failure_ = e;
    return false;
  }
}

FileOutputBuffer::int_type FileOutputBuffer::overflow(int_type c) {
  // Writing the full buffer out first makes the room that c needs below.
  if (!WriteOut()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int FileOutputBuffer::sync() { return WriteOut() ? 0 : -1; }

FileOutput::FileOutput(const std::string& path)
    : std::ostream(nullptr),
      buffer_(CurrentEnv().Open(path, {.access = OpenOptions::Access::kWrite,
                                       .create = OpenOptions::Create::kIfMissing,
                                       .truncate = true})) {
  // The base is built before buffer_, so it starts with no buffer and in a bad state; setting one
  // clears that.
  rdbuf(&buffer_);
}

void FileOutput::Finish() {
  flush();
  if (buffer_.failure()) throw *buffer_.failure();
}

}  // namespace vesk::env
