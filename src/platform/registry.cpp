/*
 * Keeps a tree of keys and string values in one INI-style text file and mirrors the .fdu file
 * association from it into the desktop's own files. No tree is held between calls: a read loads
 * the file afresh, and a change loads, edits and saves the whole tree. The object remembers the
 * file name, the root and the open key's path, and OpenKey has to succeed before values can be
 * read or written. MirrorFduAssociation reads the association through these same calls, writes the
 * desktop files and then has the desktop's caches rebuilt where needed.
 */
#include "registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "files.h"
#include "ini_file.h"
#include "replace_file.h"
#include "value.h"

namespace fs = std::filesystem;

namespace {

// HOME wins when it is set and not empty, then the user's entry in the password database. The root
// folder is the last resort, so callers can append "/" and a name to a result that is not empty.
std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// An XDG variable counts only when it holds an absolute path.
std::string XdgFolder(const char* variable, const char* fallbackBelowHome)
{
    if (const char* v = std::getenv(variable); v && v[0] == '/') return v;
    return HomeFolder() + "/" + fallbackBelowHome;
}

// An empty name marks the key's default value, which the file spells as @.
struct StoredValue {
    std::string name;
    std::string data;
};

// The tree is a flat list: a parent and its child are related through their paths alone, and each
// level has an entry of its own.
struct StoredKey {
    std::string path;  // root name, "\", then the key names
    std::vector<StoredValue> values;
};

using Tree = std::vector<StoredKey>;

// Empty parts are dropped, so "\a\\b\" gives "a" and "b". The parts are views into path, whose
// text must stay alive and unchanged while they are used.
std::vector<std::string_view> SplitPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const size_t sep = path.find('\\');
        if (std::string_view part = path.substr(0, sep); !part.empty()) parts.push_back(part);
        if (sep == std::string_view::npos) break;
        path.remove_prefix(sep + 1);
    }
    return parts;
}

std::string JoinPath(const std::vector<std::string_view>& parts)
{
    std::string out;
    for (std::string_view p : parts) {
        if (!out.empty()) out += '\\';
        out += p;
    }
    return out;
}

// Keeps a value on one line of the file, since Load splits the text at line feeds before it looks
// at quotes. ParseQuoted undoes each of these escapes.
std::string Escape(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Reads a quoted string starting at s[0] == '"'; advances s past the closing quote.
std::optional<std::string> ParseQuoted(std::string_view& s)
{
    if (s.empty() || s.front() != '"') return std::nullopt;
    std::string out;
    size_t i = 1;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') break;
        // A backslash makes the next character part of the text, so an escaped quote does not end
        // the string. Apart from n and r, the escaped character stands for itself.
        if (c == '\\' && i + 1 < s.size()) {
            const char e = s[++i];
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
            continue;
        }
        out += c;
    }
    // Without a closing quote there is no result, and s is left where it was.
    if (i >= s.size()) return std::nullopt;
    s.remove_prefix(i + 1);
    return out;
}

// A missing file is an empty tree. A file that cannot be read (or is implausibly large) gives none:
// it is left alone, never replaced by a tree without its keys.
constexpr size_t kMaxRegistryFile = 1024 * 1024;

// Reads "[path]" headers, each followed by its value lines. Comments and lines that do not parse
// are skipped and have no place in the tree, so they are gone after the next Save.
std::optional<Tree> Load(const std::string& fileName)
{
    Tree tree;
    std::string data;
    switch (ReadSmallFile(fileName, kMaxRegistryFile, data)) {
    case ReadOutcome::Read: break;
    case ReadOutcome::Missing: return tree;
    case ReadOutcome::Unreadable:
    case ReadOutcome::TooLarge: return std::nullopt;
    }

    std::string_view rest(data);
    StoredKey* key = nullptr;
    while (!rest.empty()) {
        const size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        // The last line may lack its line feed; the rest is then used up whole, which ends the
        // loop.
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // Splitting and joining brings the path into the form Resolve produces, without
            // leading, trailing or doubled backslashes, so lookups can compare whole paths.
            tree.push_back({JoinPath(SplitPath(line.substr(1, line.size() - 2))), {}});
            // Taken anew after each push_back, which may move the elements and leave the earlier
            // pointer dangling.
            key = &tree.back();
            continue;
        }
        // Value lines before the first header belong to no key.
        if (!key) continue;
        std::string name;
        if (line.starts_with('@')) {
            line.remove_prefix(1);
        } else if (std::optional<std::string> quoted = ParseQuoted(line)) {
            name = std::move(*quoted);
        } else {
            continue;  // comment or malformed line
        }
        if (!line.starts_with('=')) continue;
        line.remove_prefix(1);
        if (std::optional<std::string> value = ParseQuoted(line)) key->values.push_back({std::move(name), std::move(*value)});
    }
    return tree;
}

// Written beside the file and renamed over it, so a failed write leaves the old tree intact.
bool Save(const std::string& fileName, const Tree& tree)
{
    std::string data = "; Tivano registry\n";
    for (const StoredKey& k : tree) {
        data += "\n[" + k.path + "]\n";
        for (const StoredValue& v : k.values) {
            data += v.name.empty() ? std::string("@") : "\"" + Escape(v.name) + "\"";
            data += "=\"" + Escape(v.data) + "\"\n";
        }
    }
    // A failure to create the folder is not checked here: the write that follows then fails and
    // gives the result.
    std::error_code ec;
    const fs::path path(fileName);
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    return WriteFileReplacing(fileName, data).Ok();
}

// Paths are compared with SameText, so the stored spelling can differ from the one asked for. The
// pointer holds until the tree gains another key.
StoredKey* FindKey(Tree& tree, std::string_view path)
{
    for (StoredKey& k : tree)
        if (SameText(k.path, path)) return &k;
    return nullptr;
}

const StoredKey* FindKey(const Tree& tree, std::string_view path)
{
    // The cast serves to share the search; that overload changes nothing, and the result is const
    // again.
    return FindKey(const_cast<Tree&>(tree), path);
}

const StoredValue* FindValue(const StoredKey& key, std::string_view name)
{
    for (const StoredValue& v : key.values)
        if (SameText(v.name, name)) return &v;
    return nullptr;
}

// An empty argument needs quotes as well, or it would vanish between the blanks of the command
// line.
bool NeedsQuoting(std::string_view arg)
{
    if (arg.empty()) return true;
    for (char c : arg)
        if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) return true;
    return false;
}

// For element content, where an apostrophe may stand as it is.
std::string XmlEscape(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

bool WriteWholeFile(const fs::path& path, const std::string& data)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    return WriteFileReplacing(path.string(), data).Ok();
}

// Whether path already holds exactly data (so rewriting it would change nothing).
bool HoldsExactly(const fs::path& path, const std::string& data)
{
    // A file that cannot be opened counts as different, so WriteIfDifferent goes on to write it.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string have;
    char buf[8192];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && have.size() <= data.size()) have.append(buf, n);
    std::fclose(f);
    return have == data;
}

// Writes data unless the file holds it already; changed tells which.
bool WriteIfDifferent(const fs::path& path, const std::string& data, bool& changed)
{
    // changed is set before the write and stays true when the write fails; the return value alone
    // tells of success.
    changed = !HoldsExactly(path, data);
    return !changed || WriteWholeFile(path, data);
}

// Looks for a bare program name the way a shell does and gives the full path, or an empty string
// when nothing fits. A name with a slash is refused, and empty PATH entries are skipped rather
// than read as the current folder.
std::string FindInPath(const std::string& program)
{
    if (program.empty() || program.find('/') != std::string::npos) return {};
    const char* env = std::getenv("PATH");
    std::string_view rest = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) {
            const std::string candidate = std::string(folder) + "/" + program;
            struct stat st {};
            // A folder passes the execute check too, so the candidate must also be a regular file.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

// A desktop-entry value must not span lines, and its backslashes are escapes of their own.
std::string EscapeDesktopString(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

XdgFolders XdgFolders::FromEnvironment()
{
    return {XdgFolder("XDG_DATA_HOME", ".local/share"), XdgFolder("XDG_CONFIG_HOME", ".config")};
}

const char* RegistryRootName(RegistryRoot root)
{
    switch (root) {
    case RegistryRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RegistryRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case RegistryRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    }
    return "HKEY_CLASSES_ROOT";
}

Registry::Registry() : fileName_(DefaultFileName()) {}

Registry::Registry(std::string fileName) : fileName_(std::move(fileName)) {}

std::string Registry::DefaultFileName(const XdgFolders& folders) { return folders.dataHome + "/Tivano/registry.ini"; }

void Registry::SetRootKey(RegistryRoot root)
{
    // The open path belongs to the old root and would mean another key under the new one.
    CloseKey();
    root_ = root;
}

// A leading backslash starts from the root, anything else from the open key. With "a\b" open, "c"
// gives "a\b\c" and "\c" gives "c". After CloseKey both forms start from the root.
std::string Registry::Resolve(std::string_view key) const
{
    std::vector<std::string_view> parts;
    if (!key.starts_with('\\')) parts = SplitPath(currentPath_);
    for (std::string_view p : SplitPath(key)) parts.push_back(p);
    return JoinPath(parts);
}

// Walks the path level by level and, with canCreate, adds an entry for each level that is missing.
// The object's state changes only after all of this succeeded, so a failed call leaves the
// previously open key open.
bool Registry::OpenKey(std::string_view key, bool canCreate)
{
    const std::string relative = Resolve(key);
    const std::string root = RegistryRootName(root_);
    std::optional<Tree> loaded = Load(fileName_);
    if (!loaded) return false;
    Tree& tree = *loaded;
    std::string full = root;
    std::string spelled;  // the path as stored, case of existing keys kept
    bool created = false;
    for (std::string_view part : SplitPath(relative)) {
        full += '\\';
        full += part;
        if (const StoredKey* k = FindKey(tree, full)) {
            // Going on with the stored spelling puts new subkeys under the parent's own path and
            // gives currentPath_ that spelling.
            full = k->path;
        } else {
            if (!canCreate) return false;
            tree.push_back({full, {}});
            created = true;
        }
    }
    // Opening keys that all exist does not touch the file.
    if (created && !Save(fileName_, tree)) return false;
    open_ = true;
    // The path is kept without the root name and its backslash; opening the root itself leaves it
    // empty.
    currentPath_ = full.size() > root.size() ? full.substr(root.size() + 1) : std::string();
    return true;
}

void Registry::CloseKey()
{
    open_ = false;
    currentPath_.clear();
}

// The root exists even when there is no file or it cannot be read. Another key needs its own
// entry: a stored "a\b" alone does not make "a" exist.
bool Registry::KeyExists(std::string_view key) const
{
    const std::string relative = Resolve(key);
    const std::optional<Tree> tree = Load(fileName_);
    const std::string full = std::string(RegistryRootName(root_)) + (relative.empty() ? "" : "\\" + relative);
    return relative.empty() || (tree && FindKey(*tree, full) != nullptr);
}

bool Registry::ValueExists(std::string_view name) const
{
    if (!open_) return false;
    const std::optional<Tree> tree = Load(fileName_);
    if (!tree) return false;
    const StoredKey* k = FindKey(*tree, std::string(RegistryRootName(root_)) + (currentPath_.empty() ? "" : "\\" + currentPath_));
    return k && FindValue(*k, name);
}

// An empty name reads the key's default value. No open key, an unreadable file, a missing value
// and a stored empty text all give an empty string; ValueExists tells a stored empty text from the
// rest.
std::string Registry::ReadString(std::string_view name) const
{
    if (!open_) return {};
    const std::optional<Tree> tree = Load(fileName_);
    if (!tree) return {};
    const StoredKey* k = FindKey(*tree, std::string(RegistryRootName(root_)) + (currentPath_.empty() ? "" : "\\" + currentPath_));
    const StoredValue* v = k ? FindValue(*k, name) : nullptr;
    return v ? v->data : std::string();
}

// Unlike the reads, this reports failure by throwing RegistryError: when no key is open, when the
// file cannot be loaded and when it cannot be saved. An empty name sets the default value.
void Registry::WriteString(std::string_view name, std::string_view value)
{
    const std::string error = "Failed to set data for '" + std::string(name) + "'";
    if (!open_) throw RegistryError(error);
    std::optional<Tree> loaded = Load(fileName_);
    if (!loaded) throw RegistryError(error);
    Tree& tree = *loaded;
    const std::string full = std::string(RegistryRootName(root_)) + (currentPath_.empty() ? "" : "\\" + currentPath_);
    StoredKey* k = FindKey(tree, full);
    if (!k) {
        // The key was removed from the file behind our back: write it again.
        tree.push_back({full, {}});
        // Taken after the push_back, as adding an element may move the others.
        k = &tree.back();
    }
    bool found = false;
    for (StoredValue& v : k->values) {
        if (SameText(v.name, name)) {
            // A value that already holds the text is not written again: every start sets the same
            // association, and a file left alone cannot be lost or half-written.
            if (v.data == value) return;
            v.data = value;
            found = true;
            break;
        }
    }
    // A new value goes to the end, while an existing one keeps its place and the spelling of its
    // name.
    if (!found) k->values.push_back({std::string(name), std::string(value)});
    if (!Save(fileName_, tree)) throw RegistryError(error);
}

std::vector<std::string> SplitAssociationCommand(std::string_view command)
{
    // The form the association writes: the program path may hold anything, quotes and blanks included.
    constexpr std::string_view kTail = "\" \"%1\"";
    // The command "/a b/x" "%1", quotes included, has 13 characters; less the opening quote and
    // the 6 of the tail, the path is the 6 characters /a b/x. Taking the ends off by length means
    // a quote inside the path does not split it.
    if (command.size() > kTail.size() && command.front() == '"' && command.ends_with(kTail))
        return {std::string(command.substr(1, command.size() - 1 - kTail.size())), "%1"};

    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false;
    // Tells an empty quoted argument from a run of blanks: "" adds an empty argument, while two
    // blanks in a row add nothing.
    bool inArg = false;
    for (char c : command) {
        if (c == '"') {
            inQuotes = !inQuotes;
            inArg = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (inArg) args.push_back(std::move(current));
            // A moved-from string has no certain content, so it is emptied before the next
            // argument.
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(std::move(current));
    return args;
}

// For an Exec line: 50% becomes 50%% so that it is not read as a field code, and a$b becomes
// "a\$b" with its quotes. The characters that get a backslash are all among those that need
// quoting, so a backslash escape always ends up inside quotes.
std::string QuoteExecArgument(std::string_view argument)
{
    std::string escaped;
    for (char c : argument) {
        if (c == '%') {
            escaped += "%%";
            continue;
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return NeedsQuoting(argument) ? "\"" + escaped + "\"" : escaped;
}

std::string DesktopExecFromCommand(std::string_view command)
{
    // An Exec line may hold one file field code; a further "%1" stays a literal argument.
    std::string exec;
    bool fieldCodeUsed = false;
    for (const std::string& arg : SplitAssociationCommand(command)) {
        if (!exec.empty()) exec += ' ';
        // Only an argument that is exactly %1 becomes the field code; --file=%1 is passed as text
        // and written --file=%%1.
        if (arg == "%1" && !fieldCodeUsed) {
            exec += "%f";
            fieldCodeUsed = true;
        } else {
            exec += QuoteExecArgument(arg);
        }
    }
    // The second layer of escaping, which has to come last: the reader of the entry undoes this
    // one before it looks at the quotes. The argument a$b is "a\$b" after quoting and "a\\$b" in
    // the file.
    return EscapeDesktopString(exec);
}

// Runs the program without a shell, so the arguments reach it as they are, and waits for it. True
// means that it was found, started and ended with exit code 0 in time.
bool RunInstalledTool(const std::string& program, const std::vector<std::string>& args, int timeoutMs)
{
    const std::string path = FindInPath(program);
    if (path.empty()) return false;
    std::vector<std::string> owned{program};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into these strings, so owned must be complete before this loop and must live
    // until the spawn.
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t io;
    if (posix_spawn_file_actions_init(&io) != 0) return false;
    // The tool reads an empty input and its output is discarded, so it neither waits for input nor
    // writes to the program's terminal.
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&io, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, path.c_str(), &io, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&io);
    if (started != 0) return false;

    // The steady clock is not moved by changes of the system time, so the limit stays as long as
    // asked.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        // WNOHANG gives 0 while the tool still runs; the loop then checks the deadline and sleeps
        // briefly. Because the check comes after the poll, a tool that has already ended counts
        // even with a timeout of 0.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            // The killed child still has to be collected, or it would remain as a zombie process.
            // This wait blocks and starts again when a signal interrupts it.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A tool ended by a signal has no exit code and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Follows .fdu to its class name, then the class to its description and open command. A missing
// key, an empty class name or an empty command ends the call before anything is written; an empty
// description is accepted. A later failure also returns false, but files written up to then stay.
bool MirrorFduAssociation(const Registry& registry, const XdgFolders& folders, std::string_view iconPng)
{
    // A separate object on the same file, so the caller's root and open key stay as they are.
    Registry reg(registry.FileName());
    reg.SetRootKey(RegistryRoot::ClassesRoot);
    // The leading backslash in these paths matters: without it each key would be looked up below
    // the one opened before.
    if (!reg.OpenKey("\\.fdu", false)) return false;
    const std::string className = reg.ReadString("");
    if (className.empty() || !reg.OpenKey("\\" + className, false)) return false;
    const std::string description = reg.ReadString("");
    if (!reg.OpenKey("\\" + className + "\\shell\\open\\command", false)) return false;
    const std::string command = reg.ReadString("");
    if (command.empty()) return false;

    const fs::path dataHome(folders.dataHome);
    const std::string package =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" + std::string(kFduMimeType) + "\">\n"
        "    <comment>" + XmlEscape(description) + "</comment>\n"
        "    <glob pattern=\"*.fdu\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    bool packageChanged = false;
    if (!WriteIfDifferent(dataHome / kFduMimePackage, package, packageChanged)) return false;

    bool iconChanged = false;
    // Without icon data no icon file is written, and the entry below gets no Icon line.
    if (!iconPng.empty() && !WriteIfDifferent(dataHome / kDesktopIconFile, std::string(iconPng), iconChanged))
        return false;
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tivano\n"
        "Comment=" + EscapeDesktopString(description) + "\n"
        "Exec=" + DesktopExecFromCommand(command) + "\n" +
        (iconPng.empty() ? std::string() : "Icon=" + std::string(kDesktopIconName) + "\n") +
        "MimeType=" + std::string(kFduMimeType) + ";\n"
        "Terminal=false\n"
        "NoDisplay=true\n";
    bool entryChanged = false;
    if (!WriteIfDifferent(dataHome / kDesktopEntryFile, entry, entryChanged)) return false;

    std::error_code ec;
    // As in Save, a folder that could not be made is not reported here.
    fs::create_directories(folders.configHome, ec);
    try {
        // Rewritten (through a synced replacement) only when it names another default.
        IniFile mimeApps((fs::path(folders.configHome) / kMimeAppsList).string());
        if (mimeApps.ReadString("Default Applications", kFduMimeType, "") != kDesktopEntryName) {
            mimeApps.WriteString("Default Applications", kFduMimeType, kDesktopEntryName);
            mimeApps.UpdateFile();
        }
    } catch (const std::exception&) {
        return false;
    }

    // The desktop reads its caches, not the files: rebuild them (only when something changed, as a
    // start takes this road every time).
    const fs::path mime = dataHome / "mime";
    const fs::path applications = dataHome / "applications";
    // A missing cache also calls for the tool, which covers a cache that was never built or was
    // deleted. The results of both tools are ignored: the association files are in place by now,
    // so a desktop without these programs still gets true.
    if (packageChanged || !fs::exists(mime / "mime.cache", ec)) RunInstalledTool("update-mime-database", {mime.string()});
    if (entryChanged || !fs::exists(applications / "mimeinfo.cache", ec))
        RunInstalledTool("update-desktop-database", {applications.string()});
    return true;
}
