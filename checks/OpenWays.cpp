#include "checks/OpenWays.h"

namespace checks
{

namespace
{

const std::string filesRemedy =
    "a file is read through zu/FileRead.h and written through zu/FileWrite.h, its folder's names moved and "
    "removed through zu/FolderEntries.h; what is no file of ours is named, function by function, in the "
    "allow-list";

const std::string childProcessRemedy =
    "a test's process of its own is a zutest::ChildProcess (zu/testing/ChildProcess.h), which fails the case "
    "saying how it ended and ends a hang, and starts a program too (zutest::Program); a shell command runs "
    "through zutest::runCommand";

} // namespace

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> table = {
        // A file opened, made, renamed, removed or changed past the layer, by the C library, the
        // system's calls, std::filesystem, the libraries or Qt.
        {filesRemedy,
         "",
         {
             {"ifstream", Match::Mentioned, {"ifstream", "basic_ifstream", "wifstream"}},
             {"ofstream", Match::Mentioned, {"ofstream", "basic_ofstream", "wofstream"}},
             {"fstream", Match::Mentioned, {"fstream", "basic_fstream", "wfstream"}},
             {"filebuf", Match::Mentioned, {"filebuf", "basic_filebuf", "wfilebuf"}},
             {"fopen", Match::Called, {"fopen", "fopen64", "freopen", "freopen64"}},
             {"open", Match::Called, {"open", "open64", "open_by_handle_at"}},
             {"openat", Match::Called, {"openat", "openat64", "openat2"}},
             {"creat", Match::Called, {"creat", "creat64", "mkfifo", "mkfifoat", "mknod", "mknodat"}},
             {"mkstemp",
              Match::Called,
              {"mkstemp", "mkstemp64", "mkstemps", "mkostemp", "mkostemp64", "mkostemps", "mkdtemp"}},
             {"mkstemp", Match::CalledEvenBare, {"tmpfile", "tmpfile64"}},
             {"opendir", Match::Called, {"opendir", "fdopendir", "scandir", "scandirat", "ftw", "nftw"}},
             {"opendir", Match::Mentioned, {"directory_iterator", "recursive_directory_iterator"}},
             {"mkdir", Match::Called, {"mkdir", "mkdirat", "create_directory", "create_directories"}},
             {"rename",
              Match::Called,
              {"rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir", "remove_all", "link",
               "linkat", "symlink", "symlinkat", "create_symlink", "create_hard_link",
               "create_directory_symlink"}},
             {"rename", Match::Removes, {"remove"}},
             {"copy", Match::Called, {"copy_file", "copy_symlink"}},
             {"copy", Match::CopiesFiles, {"copy"}},
             {"modify",
              Match::Called,
              {"truncate", "truncate64", "chmod", "fchmodat", "chown", "lchown", "fchownat", "utime",
               "utimes", "lutimes", "utimensat", "futimesat"}},
             {"modify", Match::SetsAnAttribute, {"permissions", "last_write_time", "resize_file"}},
             // Shared memory is a file of /dev/shm, made and removed by name.
             {"open", Match::Called, {"shm_open"}},
             {"rename", Match::Called, {"shm_unlink"}},
             {"rename", Match::CalledThroughAnything, {"removeServer"}},
             // A local socket is a file of the temporary folder, made and opened by name.
             {"open", Match::LocalSocketClass, {"QLocalServer", "QLocalSocket"}},
             // A system call by number; a number that names a call of another kind is that kind's way.
             {"syscall", Match::SystemCallOfAnyNumber, {"syscall"}},
             {"syscall", Match::Mentioned, {"SYS_*", "__NR_*", "asm", "__asm", "__asm__"}},
             // Poco's files and folders, zlib's gzopen, TinyXML's documents read and written by name.
             {"library",
              Match::Mentioned,
              {"FileInputStream", "FileOutputStream", "FileStream", "TemporaryFile", "DirectoryIterator",
               "RecursiveDirectoryIterator", "SortedDirectoryIterator", "Poco::File"}},
             {"library", Match::Called, {"gzopen", "gzopen64"}},
             {"library", Match::CalledMember, {"LoadFile", "SaveFile"}},
             {"library", Match::Called, {"sqlite3_open", "sqlite3_open_v2", "sqlite3_open16"}},
             {"library",
              Match::MemberCall,
              {"renameTo", "copyTo", "moveTo", "linkTo", "setSize", "setLastModified", "setWriteable",
               "setReadOnly", "setExecutable"}},
             {"library", Match::CalledMember, {"createFile", "createDirectory", "createDirectories"}},
             {"library", Match::RemovesItself, {"remove"}},
             {"QFile", Match::FileObject, {"QFile"}},
             {"QFile", Match::Mentioned, {"QSaveFile", "QTemporaryFile", "QLockFile"}},
             {"QDir", Match::FolderObject, {"QDir"}},
             {"QDir", Match::Mentioned, {"QDirIterator", "QTemporaryDir"}},
             {"QDir",
              Match::MemberCall,
              {"mkpath", "rmpath", "mkdir", "rmdir", "removeRecursively", "rename"}},
             {"QSettings", Match::SettingsFile, {"QSettings"}},
             {"QImage", Match::PictureByPath, {"QImage", "QPixmap", "QBitmap", "QIcon", "QMovie"}},
             {"QImage", Match::Mentioned, {"QImageReader", "QImageWriter"}},
             {"QImage", Match::HostLoad, {"load", "save", "addFile"}},
             {"QSqlDatabase", Match::MemberCall, {"setDatabaseName"}},
             {"QResource", Match::QtStatic, {"registerResource", "addApplicationFont"}},
             // A kernel's first launch in a new shape makes the OpenCL runtime write its compile into
             // the kernel cache folder: one launch looks at that folder's room first.
             {"launch",
              Match::Mentioned,
              {"clEnqueueNDRangeKernel", "clEnqueueTask", "clEnqueueNativeKernel"}},
         }},
        // A reader that opens its own confined file sizes and charges nothing.
        {"a run's data file is read through QXE::readCharged (engine/files/ChargedRead.h), sized and charged "
         "to its run's budget before a byte is read; the readers that open it themselves are named in the "
         "allow-list",
         "",
         {{"confined", Match::Called, {"openConfined"}}}},
        // A lock, which must hold on a network home too: flock on a file open as NFS wants it.
        {"a lock is taken through zu/FileLock.h, on a lock file open for reading and writing",
         "",
         {
             {"lock", Match::Called, {"flock", "lockf", "lockf64"}},
             {"lock",
              Match::Mentioned,
              {"F_SETLK", "F_SETLKW", "F_SETLK64", "F_SETLKW64", "F_OFD_SETLK", "F_OFD_SETLKW"}},
         }},
        // A library loaded by path runs whatever code the file at that path holds.
        {"a library is loaded by path only where the allow-list names the one function that loads it (the "
         "plug-in loader, the OpenCL runtime's loader)",
         "",
         {
             {"load", Match::Called, {"dlopen", "dlmopen"}},
             {"load", Match::Mentioned, {"QLibrary", "QPluginLoader"}},
         }},
        // How the program ends when its user's session tells it to: a handler, a mask or a wait of a
        // signal's own would end it otherwise than the one way its files and sockets are removed.
        {"the signals that end the program are blocked from main and heard through zu/EndSignals.h (its "
         "signalfd), so that it ends as its user's quit does; no other "
         "handler, mask or wait",
         "",
         {
             // Handlers, the C library's old ones too.
             {"signal",
              Match::Called,
              {"signal", "sigaction", "sigset", "bsd_signal", "sysv_signal", "__sysv_signal", "ssignal",
               "siginterrupt", "sigignore"}},
             {"signal", Match::Mentioned, {"SignalHandler", "poco_throw_on_signal"}},
             // Masks: of the process, of a thread, of a thread before it starts, of a handler's return.
             {"signal",
              Match::Called,
              {"sigprocmask", "pthread_sigmask", "sigsetmask", "sigblock", "sighold", "sigrelse",
               "pthread_attr_setsigmask_np", "sigreturn"}},
             // Waits, and the waits for other things that set a mask of their own while they wait.
             {"signal",
              Match::Called,
              {"sigwait", "sigwaitinfo", "sigtimedwait", "sigsuspend", "sigpause", "__sigpause", "signalfd"}},
             {"signal", Match::WaitsForASignal, {"pause"}},
             {"signal", Match::WithASignalMask, {"ppoll", "pselect", "epoll_pwait", "epoll_pwait2"}},
             // Poco's server waits for its end signals of its own, blocked.
             {"signal", Match::CalledEvenBareThroughAnything, {"waitForTerminationRequest"}},
             {"signal",
              Match::SystemCallNumber,
              {"rt_sigaction", "rt_sigprocmask", "rt_sigsuspend", "rt_sigtimedwait", "rt_sigtimedwait_time64",
               "sigaction", "sigprocmask", "sigsuspend", "signal", "signalfd", "signalfd4", "pause", "ppoll",
               "ppoll_time64", "pselect6", "pselect6_time64", "epoll_pwait", "epoll_pwait2"}},
         }},
        // A process forked or waited for. The product forks nowhere of its own but where the
        // allow-list names the function; a test's goes through the tests' one child process, which
        // fails the case saying how it ended, and whose watchdog ends a hang.
        {"the program forks or waits for a process only in a function the allow-list names, whose child "
         "makes only the calls that are safe in a fork of a process whose threads run",
         childProcessRemedy,
         {
             {"process",
              Match::CalledEvenBare,
              {"fork", "vfork", "_Fork", "forkpty", "daemon", "waitpid", "wait3", "wait4", "waitid"}},
             {"process", Match::Clones, {"clone"}},
             {"process", Match::WaitsForAChild, {"wait"}},
             {"process",
              Match::SystemCallNumber,
              {"fork", "vfork", "clone", "clone3", "waitpid", "wait4", "waitid"}},
         }},
        // A program started: through the shell, by the C library's calls, by the kernel's, by Qt's
        // process or Poco's, or the desktop's program for what a URL names (a file:// one too).
        {"the program starts a program only where the allow-list names the function (the desktop's program "
         "for a link); the processes the product starts are otherwise started inside the libraries that "
         "start them",
         childProcessRemedy,
         {
             {"popen", Match::Called, {"popen", "system", "wordexp"}},
             {"exec",
              Match::Called,
              {"execl", "execlp", "execle", "execv", "execvp", "execvpe", "execve", "execveat", "fexecve",
               "posix_spawn", "posix_spawnp"}},
             {"exec", Match::Mentioned, {"QProcess", "Poco::Process", "Process::launch"}},
             {"exec", Match::SystemCallNumber, {"execve", "execveat"}},
             {"url", Match::CalledThroughAnything, {"openUrl"}},
         }},
    };
    return table;
}

const std::vector<std::string>& systemCallNumberPrefixes()
{
    static const std::vector<std::string> prefixes = {"SYS_", "__NR_"};
    return prefixes;
}

const Folders& folders()
{
    static const Folders table = {
        {".h", ".hpp", ".c", ".cc", ".cpp"},
        R"(^(engine|cvx|tests/cl_[^/]+|qtuimodule/common|syncdir|platform|sysinfo|testfw|tolvra)/)",
        {"test", "testing"},
        {"qtuimodule/", "syncdir/"},
    };
    return table;
}

} // namespace checks
