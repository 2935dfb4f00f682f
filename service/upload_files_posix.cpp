// The file side of upload_files.h on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "service/upload_files.h"

namespace {

// Fills the whole buffer or returns false with errno set, which write_upload_file puts in its
// message. getrandom() may be interrupted by a signal or deliver fewer bytes than asked, so the
// loop goes on from `done`.
bool random_bytes(std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = getrandom(out + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// A new name in a folder lasts only once the folder itself is flushed.
bool sync_folder(const std::string& folder, std::string& error) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool synced = fd >= 0 && ::fsync(fd) == 0;
  // The reason is read before close(), which could change errno.
  if (!synced) error = "cannot flush the folder " + folder + ": " + std::strerror(errno);
  if (fd >= 0) ::close(fd);
  return synced;
}

}  // namespace

bool make_folder(const std::string& path, std::string& error) {
  // Each missing folder on the way is made too, readable by the service's user only.
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    // Starting the search at 1 skips the root slash. "/a/b" gives "/a" first; then no slash is
    // left, and substr with npos gives the whole path.
    const std::string part = path.substr(0, at);
    // A doubled or trailing slash leaves a prefix ending in '/', already made in its shorter form.
    // EEXIST passes even for a plain file, so the stat below decides whether the full path is a
    // folder.
    if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot make the folder " + part + ": " + std::strerror(errno);
      return false;
    }
    if (at == std::string::npos) break;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = "not a folder: " + path;
    return false;
  }
  return true;
}

// Tries up to four names: a taken one starts the next round, while another failure ends the call.
// `name` is assigned only after the data is flushed and the file closed, and without ".part", the
// form publish_upload_file takes.
bool write_upload_file(const std::string& folder, std::string_view data, std::string& name, std::string& error,
                       bool* disk_full) {
  // A name taken by chance (2^-128) or by another file is skipped, never overwritten.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::uint8_t random[16];
    if (!random_bytes(random, sizeof random)) {
      error = std::string("no random bytes: ") + std::strerror(errno);
      return false;
    }
    const std::string candidate = upload_file_name(random);
    // The final name is taken too, so that publishing never replaces a file.
    struct stat taken {};
    if (::lstat((folder + "/" + candidate).c_str(), &taken) == 0) continue;
    const std::string path = folder + "/" + partial_upload_name(candidate);
    // O_EXCL makes the creation fail if the name exists, even as a symbolic link, so two writers
    // cannot end up in one file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (disk_full) *disk_full = errno == ENOSPC || errno == EDQUOT;
      error = "cannot create " + path + ": " + std::strerror(errno);
      return false;
    }
    std::size_t done = 0;
    bool written = true;
    while (done < data.size()) {
      // write() may take only part of the data, so the next call starts after what was taken.
      // Empty data skips the loop and leaves an empty file.
      ssize_t put = ::write(fd, data.data() + done, data.size() - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        written = false;
        break;
      }
      done += static_cast<std::size_t>(put);
    }
    if (written && ::fsync(fd) != 0) written = false;
    // Kept before close() and unlink() can replace errno with their own.
    int write_errno = errno;
    if (::close(fd) != 0) written = false;
    if (!written) {
      ::unlink(path.c_str());
      if (disk_full) *disk_full = write_errno == ENOSPC || write_errno == EDQUOT;
      error = "cannot write " + path + ": " + std::strerror(write_errno);
      return false;
    }
    name = candidate;
    return true;
  }
  error = "no free file name in " + folder;
  return false;
}

bool probe_writable_folder(const std::string& folder, std::string& error) {
  // The process id is part of the name, and O_TRUNC rather than O_EXCL lets a probe file left
  // behind under the same id be used again.
  const std::string path = folder + "/.write-probe-" + std::to_string(::getpid());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool written = fd >= 0 && ::write(fd, "probe", 5) == 5 && ::fsync(fd) == 0;
  const int write_errno = errno;
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (fd >= 0) ::unlink(path.c_str());
  if (!written) error = "cannot write in " + folder + ": " + std::strerror(write_errno);
  return written;
}

void remove_upload_file(const std::string& folder, const std::string& name) {
  // Only a generated name gets through, so a slash or ".." in `name` cannot lead outside the
  // folder.
  if (!is_upload_file_name(name)) return;
  ::unlink((folder + "/" + partial_upload_name(name)).c_str());
}

// Gives the finished file its final name as a second link, then drops the ".part" one, so the
// final name never shows partial contents. The folder is flushed last to cover both changes; if
// only that flush fails, the result is false although the names have already changed.
bool publish_upload_file(const std::string& folder, const std::string& name, std::string& error) {
  if (!is_upload_file_name(name)) {
    error = "not an upload's name: " + name;
    return false;
  }
  const std::string path = folder + "/" + name;
  // link() refuses an existing name where rename() would replace it.
  if (::link((folder + "/" + partial_upload_name(name)).c_str(), path.c_str()) != 0) {
    error = "cannot publish " + path + ": " + std::strerror(errno);
    return false;
  }
  ::unlink((folder + "/" + partial_upload_name(name)).c_str());
  return sync_folder(folder, error);
}

bool tidy_upload_folder(const std::string& folder, const std::function<bool(const std::string& name)>& has_record,
                        UploadTidying& done, std::string& error, std::int64_t min_age_seconds) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) {
    error = "cannot read the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  // Names are collected before the first is handled, because publishing and removing change the
  // folder, and readdir() need not give a consistent listing while that happens.
  std::vector<std::string> partial;
  constexpr std::string_view kPart = ".part";
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view file = entry->d_name;
    if (file.size() > kPart.size() && file.substr(file.size() - kPart.size()) == kPart &&
        is_upload_file_name(file.substr(0, file.size() - kPart.size()))) {
      partial.emplace_back(file.substr(0, file.size() - kPart.size()));
    }
  }
  ::closedir(listing);
  // Counted locally, so `done` keeps its old values when a file cannot be handled. Files dealt
  // with before that stay published or removed.
  UploadTidying counted;
  const std::int64_t now = static_cast<std::int64_t>(::time(nullptr));
  for (const std::string& name : partial) {
    struct stat info {};
    // A limit of 0 skips the age check. With 3600, a file changed 600 seconds ago is left, and one
    // changed exactly 3600 seconds ago is handled.
    if (min_age_seconds > 0 && ::stat((folder + "/" + partial_upload_name(name)).c_str(), &info) == 0 &&
        now - static_cast<std::int64_t>(info.st_mtime) < min_age_seconds) {
      ++counted.left;
      continue;
    }
    if (has_record(name)) {
      if (!publish_upload_file(folder, name, error)) return false;
      ++counted.published;
    } else {
      // ENOENT passes, since another instance may have removed the file after the listing was
      // read; it still counts as removed.
      if (::unlink((folder + "/" + partial_upload_name(name)).c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove " + folder + "/" + partial_upload_name(name) + ": " + std::strerror(errno);
        return false;
      }
      ++counted.removed;
    }
  }
  done = counted;
  return true;
}
