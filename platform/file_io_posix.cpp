/*
 * Implements the file calls with POSIX functions. The stream helpers serve reading in blocks and
 * seeking, while whole reads and new files use descriptors directly, which gives them exclusive
 * creation and fsync. Whole reads pass through the read-fault check, and new files pull their
 * content block by block from a callback.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"
#include "platform/text.h"

#include <algorithm>
#include <vector>

std::FILE* open_binary_file(const std::wstring& path) { return std::fopen(to_utf8(path).c_str(), "rb"); }

std::FILE* create_binary_file(const std::wstring& path) { return std::fopen(to_utf8(path).c_str(), "wb"); }

bool read_file_blocks(const std::wstring& path, void (*consume)(void* context, const std::uint8_t* data, std::size_t size),
                      void* context) {
  std::FILE* file = open_binary_file(path);
  if (file == nullptr) return false;
  constexpr std::size_t kBlock = 1 << 16;
  std::vector<std::uint8_t> buffer(kBlock);
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, kBlock, file)) > 0) consume(context, buffer.data(), got);
  // fread returns 0 both at the end and on an error, so only ferror tells a complete read from a
  // broken one.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

bool seek_file(std::FILE* file, std::uint64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool file_size_of(std::FILE* file, std::uint64_t& size) {
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  off_t end = ftello(file);
  if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}

bool read_whole_file(const std::wstring& path, std::string& bytes) {
  bytes.clear();
  const int file = open(to_utf8(path).c_str(), O_RDONLY);
  if (file < 0) return false;
  struct stat facts = {};
  bool ok = fstat(file, &facts) == 0;
  // The size is fixed here: bytes appended later are not read, and a file that shrinks makes the
  // loop fail.
  std::string content(ok ? static_cast<std::size_t>(facts.st_size) : 0, '\0');
  std::size_t done = 0;
  while (ok && done < content.size()) {
    const std::size_t chunk = bytes_before_read_fault(done, std::min<std::size_t>(content.size() - done, 1u << 16));
    // A chunk of 0 means the armed fault is reached and counts as a failed read. A read that
    // returns 0 also fails, because the loop runs only while bytes are still owed.
    const ssize_t got = chunk == 0 ? -1 : read(file, content.data() + done, chunk);
    ok = got > 0;
    if (ok) done += static_cast<std::size_t>(got);
  }
  close(file);
  // The caller's string is filled only now, so a failure leaves it empty.
  if (ok) bytes.swap(content);
  return ok;
}

std::uint32_t write_new_file_from(const std::wstring& path,
                                  const std::function<std::uint32_t(std::string& block)>& next) {
  const std::string name = to_utf8(path);
  // O_EXCL makes the existence check and the creation one step, so two writers cannot both claim a
  // name. Mode 0600 keeps the copy to its owner.
  const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (file < 0) {
    if (errno == EEXIST) return kFileErrorExists;
    return errno == ENOENT ? kFileErrorPathNotFound : static_cast<std::uint32_t>(errno);
  }
  std::uint32_t error = 0;
  std::string block;
  while (error == 0) {
    block.clear();
    error = next(block);
    if (error != 0 || block.empty()) break;
    std::size_t done = 0;
    while (error == 0 && done < block.size()) {
      const ssize_t put = write(file, block.data() + done, block.size() - done);
      // write may take fewer bytes than asked, so the loop goes on from done. A result of 0
      // becomes EIO, as it would otherwise loop forever.
      if (put <= 0) error = static_cast<std::uint32_t>(put < 0 ? errno : EIO);
      else done += static_cast<std::size_t>(put);
    }
  }
  if (error == 0 && fsync(file) != 0) error = static_cast<std::uint32_t>(errno);
  // Closing can report a late write error; it counts only when no earlier error is held, so the
  // first cause is returned.
  if (close(file) != 0 && error == 0) error = static_cast<std::uint32_t>(errno);
  if (error != 0) unlink(name.c_str());
  return error;
}

bool remove_file(const std::wstring& path) { return unlink(to_utf8(path).c_str()) == 0; }
