#include "media/engine/PartFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "media/loader/UnicodeProtocol.h"

namespace {

constexpr char kPartTail[] = ".tolvane-part";
constexpr size_t kNameMax = 255;

// Stable across runs, so that a long name's part is found again.
uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace

TPathFileName PartFileName(const TPathFileName& name) {
  std::string base = ExtractFileName(name);
  const size_t room = kNameMax - 1 - (sizeof kPartTail - 1);
  if (base.size() > room) {
    // Cut at a character boundary and keep the names apart by a hash of the whole.
    const std::string hash = Format("~%016llx", static_cast<unsigned long long>(Fnv1a(base)));
    size_t keep = room - hash.size();
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    base = base.substr(0, keep) + hash;
  }
  return ExtractFilePath(name) + "." + base + kPartTail;
}

bool PartFileInUse(const TPathFileName& name) {
  const int fd = open(PartFileName(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool inUse = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // also drops the shared lock taken to look
  return inUse;
}

bool CanWriteAside(const TPathFileName& name) {
  if (name.empty() || name == "-" || ExtractFileName(name).empty()) return false;
  // The library would open it as a URL (see FileNameToURL).
  if (IsLibraryProtocolURL(name) && !WideFileExists(name) && !WideDirectoryExists(name)) return false;
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

TPartFile::~TPartFile() { Release(); }

void TPartFile::Release() {
  if (lockFd_ >= 0) close(lockFd_);
  lockFd_ = -1;
}

bool TPartFile::Claim(const TPathFileName& name, std::string* error) {
  Release();
  name_ = name;
  path_ = PartFileName(name);
  // A leftover may be taken over by another run between opening and locking
  // it; then the name leads to a newer file and the claim starts again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
      *error = Format("%s: %s", name.c_str(), ErrorText(errno).c_str());
      return false;
    }
    struct stat own, now;
    if (fstat(fd, &own) != 0 || !S_ISREG(own.st_mode)) {
      close(fd);
      *error = Format("%s: %s is not a regular file", name.c_str(), path_.c_str());
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      *error = Format("%s is being written by another conversion", name.c_str());
      return false;
    }
    if (stat(path_.c_str(), &now) != 0 || now.st_ino != own.st_ino || now.st_dev != own.st_dev) {
      close(fd);
      continue;
    }
    if (own.st_size > 0 && ftruncate(fd, 0) != 0) {  // a crashed run's leftover
      *error = Format("%s: %s", path_.c_str(), ErrorText(errno).c_str());
      close(fd);
      return false;
    }
    lockFd_ = fd;
    return true;
  }
  *error = Format("%s is being written by another conversion", name.c_str());
  return false;
}

TPathFileName TPartFile::GiveName(const TOutputNameRule& rule, std::string* error) {
  auto fail = [&](const TPathFileName& name, int e) -> TPathFileName {
    std::string why = ErrorText(e);
    const TPathFileName folder = ExtractFilePath(name);
    if (e == ENOENT)
      why = !WideDirectoryExists(folder.empty() ? "." : folder) ? "its folder no longer exists"
                                                               : "the file written (" + path_ + ") was removed";
    *error = Format("Could not give the output its name %s: %s", name.c_str(), why.c_str());
    return {};
  };
  if (lockFd_ < 0) return fail(name_, ENOENT);
  // On the disk before it has the name, so that not even a power loss leaves
  // a short file under it.
  if (fsync(lockFd_) != 0) return fail(name_, errno);
  if (!rule) {
    if (rename(path_.c_str(), name_.c_str()) != 0) return fail(name_, errno);
    Release();
    return name_;
  }
  for (int k = 0; k < 1000000; ++k) {
    const TPathFileName candidate = rule(k);
    if (candidate.empty()) break;
    // Another conversion's planned name is left to it.
    if (candidate != name_ && PartFileInUse(candidate)) continue;
    int e = 0;
    if (renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      Release();
      return candidate;
    }
    e = errno;
    if (e == EINVAL || e == ENOSYS || e == ENOTSUP) {
      // A file system without that rename: a hard link never replaces either.
      if (link(path_.c_str(), candidate.c_str()) == 0) {
        unlink(path_.c_str());
        Release();
        return candidate;
      }
      e = errno;
      if (e == EPERM || e == ENOTSUP) {
        // Nor links (FAT and the like): look first, then rename.
        struct stat st;
        if (lstat(candidate.c_str(), &st) == 0) continue;
        if (rename(path_.c_str(), candidate.c_str()) == 0) {
          Release();
          return candidate;
        }
        e = errno;
      }
    }
    if (e != EEXIST) return fail(candidate, e);
  }
  *error = Format("Could not give the output a free name beside %s", name_.c_str());
  return {};
}

bool TPartFile::Remove() {
  if (lockFd_ < 0) return false;
  const bool removed = unlink(path_.c_str()) == 0;
  Release();
  return removed;
}

bool TPartFile::RemoveIfEmpty() {
  struct stat st;
  if (lockFd_ < 0 || fstat(lockFd_, &st) != 0 || st.st_size != 0) return false;
  return Remove();
}
