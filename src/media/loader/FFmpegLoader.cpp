/*
 * Opens each library with dlopen, binds its entry-point table and keeps one status record per
 * library in a single LoaderState. LoadLibrarySet walks the requested types in TLibraryType order.
 * For each one, LoadOneLibrary opens the folder's copies of its DT_NEEDED dependencies, read from
 * the ELF file, then the library itself, then binds its table through its kLibraryRows row. A
 * failure records lastErrMsg and unloads the library, and a failed set is unloaded whole.
 * Unloading empties the table, closes the library, then closes its preloaded dependencies newest
 * first.
 */
#include "media/loader/FFmpegLoader.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cassert>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "media/common/FFmpegLogger.h"
#include "media/loader/UnicodeProtocol.h"

AVCodecEntries lavc;
AVDeviceEntries lavd;
AVFilterEntries lavfi;
AVFormatEntries lavf;
AVUtilEntries lavu;
SwScaleEntries sws;
SwResampleEntries swr;
CRTEntries crt;
SDLEntries sdl;

namespace {

// Everything the loader keeps between calls, indexed by TLibraryType.
struct LoaderState {
  TLibraryStatus status[LibraryTypeCount];
  // Libraries opened from the folder only so that a loaded library's
  // dependencies resolve there; released with the library that needed them.
  std::vector<void*> dependencies[LibraryTypeCount];
  // The folder tried before the system's search path; when it is empty, only the system search is
  // used.
  TPathFileName libraryPath;
  // Text of the most recent failure; a later success leaves it unchanged.
  std::string lastErrMsg;
  // TLibraryStatus gives LibType no default, so each slot is stamped with its own index here.
  LoaderState() {
    for (int i = 0; i < LibraryTypeCount; ++i) status[i].LibType = static_cast<TLibraryType>(i);
  }
};

// A function-local static is built on its first call, so it exists even when another file's static
// initialiser reaches the loader first.
LoaderState& State() {
  static LoaderState state;
  return state;
}

// Only declared here. Each table type below has its own specialisation, so binding any other type
// fails at link time.
template <typename Table>
void BindTable(Table& table, const TPathFileName& file, void* handle);

// Expands once per listed name. optional is false, so a missing export throws, and the field's
// address is passed as void** for BindFunction to fill.
#define TOLVANE_BIND_ENTRY(name) \
  BindFunction(file, handle, #name, false, reinterpret_cast<void**>(&table.name));

template <>
void BindTable(AVCodecEntries& table, const TPathFileName& file, void* handle) {
  TOLVANE_AVCODEC_ENTRIES(TOLVANE_BIND_ENTRY)
}
template <>
void BindTable(AVDeviceEntries& table, const TPathFileName& file, void* handle) {
  TOLVANE_AVDEVICE_ENTRIES(TOLVANE_BIND_ENTRY)
}
template <>
void BindTable(AVFilterEntries& table, const TPathFileName& file, void* handle) {
  TOLVANE_AVFILTER_ENTRIES(TOLVANE_BIND_ENTRY)
}
template <>
void BindTable(AVFormatEntries& table, const TPathFileName& file, void* handle) {
  TOLVANE_AVFORMAT_ENTRIES(TOLVANE_BIND_ENTRY)
}
template <>
void BindTable(AVUtilEntries& table, const TPathFileName& file, void* handle) {
  TOLVANE_AVUTIL_ENTRIES(TOLVANE_BIND_ENTRY)
}
template <>
void BindTable(SwScaleEntries& table, const TPathFileName& file, void* handle) {
  TOLVANE_SWSCALE_ENTRIES(TOLVANE_BIND_ENTRY)
}
template <>
void BindTable(SwResampleEntries& table, const TPathFileName& file, void* handle) {
  TOLVANE_SWRESAMPLE_ENTRIES(TOLVANE_BIND_ENTRY)
}
template <>
void BindTable(CRTEntries& table, const TPathFileName& file, void* handle) {
  TOLVANE_CRT_ENTRIES(TOLVANE_BIND_ENTRY)
}
template <>
void BindTable(SDLEntries& table, const TPathFileName& file, void* handle) {
  TOLVANE_SDL_ENTRIES(TOLVANE_BIND_ENTRY)
}
#undef TOLVANE_BIND_ENTRY

// Binds all of a table or none: a failure leaves it empty again.
template <typename Table>
void LoadProc(Table& table, const TPathFileName& file, void* handle) {
  try {
    BindTable(table, file, handle);
  } catch (...) {
    // Table{} sets every pointer back to nullptr through the fields' initialisers, undoing those
    // bound before the failing name. The rethrown exception then reaches LoadOneLibrary.
    table = Table{};
    throw;
  }
}

// One row per library: what it is called, and how its table is bound and
// emptied. Rows are in TLibraryType order.
struct TLibraryRow {
  TLibraryItem Item;
  // Fills the row's global table from an open handle, throwing at the first missing name.
  void (*Bind)(const TPathFileName& file, void* handle);
  // Resets the row's global table to all null.
  void (*Free)();
};

// The lambdas capture nothing, because each table is a global, so they convert to the plain
// function pointers the row holds.
#define TOLVANE_LIBRARY_ROW(type, name, major, table)                                       \
  {{type, name, major}, [](const TPathFileName& file, void* handle) { LoadProc(table, file, handle); }, \
   [] { table = {}; }}
// LibraryItem, LibraryFileName and LoadOneLibrary index this array directly by TLibraryType. A row
// out of enum order would therefore bind one library's names into another library's table.
const TLibraryRow kLibraryRows[LibraryTypeCount] = {
    TOLVANE_LIBRARY_ROW(ltAVCodec, "avcodec", LIBAVCODEC_VERSION_MAJOR, lavc),
    TOLVANE_LIBRARY_ROW(ltAVDevice, "avdevice", LIBAVDEVICE_VERSION_MAJOR, lavd),
    TOLVANE_LIBRARY_ROW(ltAVFilter, "avfilter", LIBAVFILTER_VERSION_MAJOR, lavfi),
    TOLVANE_LIBRARY_ROW(ltAVFormat, "avformat", LIBAVFORMAT_VERSION_MAJOR, lavf),
    TOLVANE_LIBRARY_ROW(ltAVUtil, "avutil", LIBAVUTIL_VERSION_MAJOR, lavu),
    TOLVANE_LIBRARY_ROW(ltSwScale, "swscale", LIBSWSCALE_VERSION_MAJOR, sws),
    TOLVANE_LIBRARY_ROW(ltSwResample, "swresample", LIBSWRESAMPLE_VERSION_MAJOR, swr),
    TOLVANE_LIBRARY_ROW(ltMSVCRT, "libc.so.6", -1, crt),
    TOLVANE_LIBRARY_ROW(ltSDL, "libSDL2-2.0.so.0", -1, sdl),
};
#undef TOLVANE_LIBRARY_ROW

// The DT_NEEDED names of a 64-bit ELF shared object; empty when the file is
// not one (dlopen reports that case itself).
std::vector<std::string> NeededLibraries(const TPathFileName& path) {
  std::vector<std::string> names;
  std::ifstream in(path, std::ios::binary);
  if (!in) return names;
  // The whole file is read into memory, and each later offset is checked against data.size()
  // before it is used.
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < sizeof(Elf64_Ehdr)) return names;
  auto* eh = reinterpret_cast<const Elf64_Ehdr*>(data.data());
  if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64)
    return names;
  // Rejects a program header table that would run past the end of the file.
  if (eh->e_phoff == 0 || eh->e_phoff + uint64_t(eh->e_phnum) * sizeof(Elf64_Phdr) > data.size())
    return names;
  auto* ph = reinterpret_cast<const Elf64_Phdr*>(data.data() + eh->e_phoff);
  const Elf64_Phdr* dynamic = nullptr;
  // When there are several PT_DYNAMIC headers, the last one is used.
  for (int i = 0; i < eh->e_phnum; ++i)
    if (ph[i].p_type == PT_DYNAMIC) dynamic = &ph[i];
  if (!dynamic || dynamic->p_offset + dynamic->p_filesz > data.size()) return names;
  // DT_STRTAB holds an address; find the file offset through the load segments.
  auto toOffset = [&](uint64_t addr) -> uint64_t {
    for (int i = 0; i < eh->e_phnum; ++i)
      if (ph[i].p_type == PT_LOAD && addr >= ph[i].p_vaddr && addr < ph[i].p_vaddr + ph[i].p_filesz)
        return addr - ph[i].p_vaddr + ph[i].p_offset;
    return UINT64_MAX;
  };
  auto* dyn = reinterpret_cast<const Elf64_Dyn*>(data.data() + dynamic->p_offset);
  size_t count = dynamic->p_filesz / sizeof(Elf64_Dyn);
  uint64_t strtab = UINT64_MAX;
  // Scanning stops at DT_NULL or at the end of the segment. If DT_STRTAB appears more than once,
  // the last one wins.
  for (size_t i = 0; i < count && dyn[i].d_tag != DT_NULL; ++i)
    if (dyn[i].d_tag == DT_STRTAB) strtab = toOffset(dyn[i].d_un.d_ptr);
  if (strtab >= data.size()) return names;
  for (size_t i = 0; i < count && dyn[i].d_tag != DT_NULL; ++i) {
    if (dyn[i].d_tag != DT_NEEDED) continue;
    // A DT_NEEDED value is an offset into the string table, not an address.
    uint64_t at = strtab + dyn[i].d_un.d_val;
    if (at >= data.size()) continue;
    // strnlen stays inside the buffer, so a name with no terminator ends at the end of the file.
    size_t len = strnlen(data.data() + at, data.size() - at);
    names.emplace_back(data.data() + at, len);
  }
  return names;
}

// Opens the folder's copies of a library's dependencies before the library
// itself. The dynamic linker satisfies a DT_NEEDED entry with an object that is
// already loaded under that soname, so this makes the folder win over the
// system's search path without touching LD_LIBRARY_PATH (read only at start).
void PreloadFolderDependencies(const TPathFileName& folder, const TPathFileName& path,
                               std::vector<void*>& handles, int depth = 0) {
  // The depth cap stops libraries that need each other from recursing forever. Past nine levels,
  // any further dependencies are left to the system.
  if (depth > 8) return;
  for (const std::string& needed : NeededLibraries(path)) {
    TPathFileName candidate = folder + needed;
    if (!WideFileExists(candidate)) continue;
    // Recursing before the dlopen opens the deepest dependencies first, so each one finds its own
    // needs already loaded.
    PreloadFolderDependencies(folder, candidate, handles, depth + 1);
    // A dependency that fails to open is skipped without a message, and the library's own dlopen
    // later reports what is still missing. A name reached twice is opened twice, and each handle
    // is kept for its own dlclose.
    if (void* h = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) handles.push_back(h);
  }
}

void ReleaseDependencies(TLibraryType lib) {
  auto& deps = State().dependencies[lib];
  // Newest first, so a dependency is closed only after the objects opened later on its behalf.
  for (auto it = deps.rbegin(); it != deps.rend(); ++it) dlclose(*it);
  deps.clear();
}

std::string DlError() {
  const char* e = dlerror();
  // dlerror returns null when nothing has failed since the last call.
  return e ? e : "unknown error";
}

}  // namespace

TFFmpegLoader::TFFmpegLoader() = default;

TFFmpegLoader& FFLoader() {
  static TFFmpegLoader loader;
  return loader;
}

// Recursive, so a thread that already holds it can take it again without deadlock.
std::recursive_mutex& CodecLock() {
  static std::recursive_mutex lock;
  return lock;
}

void SetLibraryPath(const TPathFileName& folder) { State().libraryPath = folder; }
TPathFileName GetLibraryPath() { return State().libraryPath; }
std::string GetLastErrMsg() { return State().lastErrMsg; }

const TLibraryItem& LibraryItem(TLibraryType lib) { return kLibraryRows[lib].Item; }

// A row named avcodec with major M gives libavcodec.so.M. The libc and SDL rows carry -1, so their
// names are returned as written.
TPathFileName LibraryFileName(TLibraryType lib) {
  const TLibraryItem& item = kLibraryRows[lib].Item;
  if (item.Version < 0) return item.Name;
  return "lib" + std::string(item.Name) + ".so." + std::to_string(item.Version);
}

TPathFileName LibraryLoadedFrom(TLibraryType lib) {
  void* handle = State().status[lib].Handle;
  if (!handle) return {};
  struct link_map* map = nullptr;
  // l_name is the path the dynamic linker resolved, and it names the actual file in bind error
  // messages. Any dlinfo failure gives an empty result.
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
  return map->l_name;
}

void* LoadLibraryFromFolder(const TPathFileName& folder, const TPathFileName& fileName,
                            bool systemSearch, std::string& errorText) {
  // Clears any pending error, so DlError below reports this call's failure.
  dlerror();
  void* handle = nullptr;
  const TPathFileName full = folder.empty() ? fileName : IncludeTrailingPathDelimiter(folder) + fileName;
  // The folder's copy wins when present. The system search uses the bare file name and so does not
  // look in the folder.
  if (!folder.empty() && WideFileExists(full)) {
    handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
  } else if (systemSearch || folder.empty()) {
    handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  } else {
    // Reached when a folder is given, the file is absent there and system search is off; the text
    // imitates dlopen's own wording.
    errorText = full + ": cannot open shared object file: No such file or directory";
    return nullptr;
  }
  if (!handle) errorText = DlError();
  return handle;
}

void BindFunction(const TPathFileName& libraryFileName, void* handle, const char* name,
                  bool optional, void** pointer) {
  dlerror();
  void* address = dlsym(handle, name);
  // When optional is set, an absent name leaves the pointer null instead of throwing.
  if (!address && !optional) {
    throw std::runtime_error(Format("Load function %s@%s error: %s", name,
                                    libraryFileName.c_str(), DlError().c_str()));
  }
  *pointer = address;
}

void BindVariable(const TPathFileName& libraryFileName, void* handle, const char* name,
                  bool optional, void** pointer) {
  dlerror();
  void* address = dlsym(handle, name);
  if (!address && !optional) {
    throw std::runtime_error(Format("Load variable %s@%s error: %s", name,
                                    libraryFileName.c_str(), DlError().c_str()));
  }
  *pointer = address;
}

bool LoadOneLibrary(TLibraryType lib) {
  LoaderState& st = State();
  TLibraryStatus& status = st.status[lib];
  const TPathFileName name = LibraryFileName(lib);
  // Each step runs only if it has not been done yet, so a library that is already loaded skips
  // straight to the steps after binding.
  if (!status.Handle) {
    const TPathFileName folder =
        st.libraryPath.empty() ? TPathFileName() : IncludeTrailingPathDelimiter(st.libraryPath);
    // Dependencies are preloaded only when the folder holds the library itself; a library found by
    // the system search gets the system's dependencies.
    if (!folder.empty() && WideFileExists(folder + name))
      PreloadFolderDependencies(folder, folder + name, st.dependencies[lib]);
    std::string error;
    status.Handle = LoadLibraryFromFolder(folder, name, FFLoader().SystemSearch, error);
    if (!status.Handle) {
      // Dependencies preloaded for a library that then failed to open are closed again.
      ReleaseDependencies(lib);
      st.lastErrMsg = Format("Load library %s error: %s", (folder + name).c_str(), error.c_str());
      return false;
    }
  }
  if (!status.Loaded) {
    try {
      // The resolved path names the file in error messages; the bare name is the fallback when
      // dlinfo gives nothing.
      kLibraryRows[lib].Bind(LibraryLoadedFrom(lib).empty() ? name : LibraryLoadedFrom(lib),
                             status.Handle);
      status.Loaded = true;
    } catch (const std::exception& e) {
      st.lastErrMsg = e.what();
    }
  }
  if (!status.Loaded) {
    // Closes the handle and the dependencies, while lastErrMsg keeps the bind error.
    UnloadOneLibrary(lib);
    return false;
  }
  // The demuxers take many a size from the file as it stands (a damaged WAV
  // tag claiming 1.4 GB was allocated and zeroed whole for a 40 kB file). No
  // real picture or packet comes near a gigabyte in one block: 8192x8192 at
  // 64 bits a pixel is half of it.
  if (lib == ltAVUtil) {
    lavu.av_max_alloc(size_t{1} << 30);
    if (FFLoader().InstallLogHook) FFLogger().InstallLibraryLogHook();
  }
  // This step and the utility steps above run on every successful call, even for a library that
  // was already loaded. RegisterUnicodeProtocol then replaces the stored protocol names with a
  // fresh list.
  if (lib == ltAVFormat) RegisterUnicodeProtocol();
  return true;
}

bool LoadLibrarySet(TLibraryTypes set) {
  // An empty set is a caller error, checked only in debug builds.
  assert(!set.Empty());
  for (int i = 0; i < LibraryTypeCount; ++i) {
    auto lib = static_cast<TLibraryType>(i);
    if (!set.Contains(lib)) continue;
    if (!LoadOneLibrary(lib)) {
      // Unloads every member of the set, including any that were loaded before this call, and
      // keeps lastErrMsg from the failure.
      UnloadLibrarySet(set);
      return false;
    }
  }
  return true;
}

bool IsLoaded(TLibraryType lib) {
  const TLibraryStatus& s = State().status[lib];
  // A library whose handle is open but whose table is not bound counts as not loaded.
  return s.Handle && s.Loaded;
}

bool AreLoaded(TLibraryTypes set) {
  assert(!set.Empty());
  for (int i = 0; i < LibraryTypeCount; ++i)
    if (set.Contains(static_cast<TLibraryType>(i)) && !IsLoaded(static_cast<TLibraryType>(i)))
      return false;
  return true;
}

void UnloadOneLibrary(TLibraryType lib) {
  TLibraryStatus& status = State().status[lib];
  // The table is emptied before the handle is closed, so no pointer into the closed library
  // remains. For a library that was never loaded, every step does nothing.
  if (status.Loaded) {
    kLibraryRows[lib].Free();
    status.Loaded = false;
  }
  if (status.Handle) {
    dlclose(status.Handle);
    status.Handle = nullptr;
  }
  ReleaseDependencies(lib);
}

void UnloadLibrarySet(TLibraryTypes set) {
  assert(!set.Empty());
  for (int i = 0; i < LibraryTypeCount; ++i)
    if (set.Contains(static_cast<TLibraryType>(i))) UnloadOneLibrary(static_cast<TLibraryType>(i));
}
