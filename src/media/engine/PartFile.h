// Outputs written aside: a regular-file output is written under a hidden
// temporary name in its own folder (".NAME.tolvane-part") and takes its name
// only when its task has closed it, so a killed program never leaves a
// truncated file under the name. The part file stays locked (flock) while it
// is written: a locked part belongs to a live conversion, an unlocked one is
// the leftover of a crashed run and is cleared by the next one that makes the
// same output.
#pragma once

#include <functional>
#include <string>

#include "media/common/MyUtils.h"

// The k-th name to try for an output (k = 0, 1, …), or "" when there is none.
using TOutputNameRule = std::function<TPathFileName(int k)>;

// ".NAME.tolvane-part" beside name.
TPathFileName PartFileName(const TPathFileName& name);
// True while a conversion (of any process) writes an output of that name aside.
bool PartFileInUse(const TPathFileName& name);
// True when name is written aside: a local name that is a regular file or
// does not exist yet; never "-", a URL, a device, a pipe or a link.
bool CanWriteAside(const TPathFileName& name);

class TPartFile {
 public:
  TPartFile() = default;
  ~TPartFile();  // releases the lock; the part file itself stays
  TPartFile(const TPartFile&) = delete;
  TPartFile& operator=(const TPartFile&) = delete;

  // Makes and locks the part file of name, emptying a crashed run's leftover.
  // False with *error when it cannot, or when another conversion writes it.
  bool Claim(const TPathFileName& name, std::string* error);
  const TPathFileName& Path() const { return path_; }
  const TPathFileName& PlannedName() const { return name_; }
  // Gives the closed part its final name and returns it. Without a rule the
  // planned name is replaced, as writing it in place would; with one, the
  // first name of the rule that neither exists nor is being written by
  // another conversion is taken, never replacing a file. "" with *error when
  // no name could be given (the part file then stays).
  TPathFileName GiveName(const TOutputNameRule& rule, std::string* error);
  // Removes the part file (a failed output); true when it was there.
  bool Remove();
  // Removes the part file when it is empty; true when it was removed.
  bool RemoveIfEmpty();

 private:
  void Release();

  TPathFileName name_, path_;
  int lockFd_ = -1;
};
