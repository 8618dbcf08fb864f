#pragma once
// Stand-in for the part of the Windows registry the program writes: the ".fdu" file association under
// HKEY_CLASSES_ROOT. Keys form a tree below a few named roots; key and value names compare
// case-insensitively (ASCII) and keep the spelling they were created with; paths use "\" between
// names; the value with the empty name is the key's default value. Values are text.
//
// The whole tree lives in one file (by default <XDG data folder>/Tivano/registry.ini), in sections
// "[HKEY_CLASSES_ROOT\fdu.File\shell\open\command]" with lines `@="default"` and `"Name"="value"`
// (backslash, double quote, CR and LF escaped with a backslash). Nothing is cached: every read parses
// the file as it is now, every change rewrites it whole at once, through a temporary file and a rename;
// writing a value the file already holds changes nothing and writes nothing.
// A file that exists but cannot be read is left alone: no key in it opens and no value is written.
//
// After the association is written, MirrorFduAssociation writes the freedesktop files that make the
// desktop open ".fdu" files with the same command, and brings the desktop's MIME and application
// databases up to date with the tools that build them, where they are installed.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The XDG base folders that the registry and its mirror use.
struct XdgFolders {
    std::string dataHome;    // $XDG_DATA_HOME when absolute, else ~/.local/share
    std::string configHome;  // $XDG_CONFIG_HOME when absolute, else ~/.config

    static XdgFolders FromEnvironment();
};

// "Failed to set data for '%s'" when a value cannot be written.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine };

// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE".
const char* RegistryRootName(RegistryRoot root);

class Registry {
public:
    // The file DefaultFileName() names.
    Registry();
    explicit Registry(std::string fileName);
    // dataHome + "/Tivano/registry.ini".
    static std::string DefaultFileName(const XdgFolders& folders = XdgFolders::FromEnvironment());

    const std::string& FileName() const { return fileName_; }
    // Setting the root closes the current key. The default root is HKEY_CLASSES_ROOT.
    RegistryRoot RootKey() const { return root_; }
    void SetRootKey(RegistryRoot root);

    // Makes key the current key: a path from the root when it starts with "\", else a path below the
    // current key (below the root when no key is open). With canCreate a missing key is created with
    // every missing key above it and written at once. False, leaving the current key as it was, when the
    // key is missing and not to be created, or its creation could not be written.
    bool OpenKey(std::string_view key, bool canCreate);
    void CloseKey();
    bool HasCurrentKey() const { return open_; }
    // The current key's path below the root, as created ("fdu.File\shell\open\command"); "" at the root.
    const std::string& CurrentPath() const { return currentPath_; }

    // Whether key (resolved as OpenKey resolves it) exists.
    bool KeyExists(std::string_view key) const;
    bool ValueExists(std::string_view name) const;
    // The value of name in the current key; "" when there is none.
    std::string ReadString(std::string_view name) const;
    // Sets name in the current key and writes the file (not when it already holds value). Throws RegistryError
    // "Failed to set data for '<name>'" when no key is open or the file cannot be written.
    void WriteString(std::string_view name, std::string_view value);

private:
    std::string Resolve(std::string_view key) const;

    std::string fileName_;
    RegistryRoot root_ = RegistryRoot::ClassesRoot;
    bool open_ = false;
    std::string currentPath_;
};

// The MIME type, file names and desktop entry written by MirrorFduAssociation.
inline constexpr const char* kFduMimeType = "application/x-tivano-fdu";
inline constexpr const char* kFduMimePackage = "mime/packages/tivano-fdu.xml";  // below dataHome
inline constexpr const char* kDesktopEntryName = "tivano.desktop";
inline constexpr const char* kDesktopEntryFile = "applications/tivano.desktop";  // below dataHome
inline constexpr const char* kMimeAppsList = "mimeapps.list";                    // below configHome
inline constexpr const char* kDesktopIconName = "tivano";
inline constexpr const char* kDesktopIconFile = "icons/hicolor/48x48/apps/tivano.png";  // below dataHome

// Reads HKEY_CLASSES_ROOT\.fdu, its class's description and its shell\open\command from registry and
// writes: a shared-mime-info package for "*.fdu" with the description as comment, a desktop entry whose
// Exec is the command with its "%1" argument as %f (and, given the 48 x 48 PNG iconPng, that icon into
// the user's icon theme folder and the entry's Icon), and that entry as the type's default application
// in mimeapps.list (other lines of that file kept). Folders are created as needed; a file that already
// holds what would be written is left as it is. Then it runs "update-mime-database <dataHome>/mime"
// when the package changed or the MIME cache is missing, and "update-desktop-database
// <dataHome>/applications" likewise, each where it is installed (RunInstalledTool). Returns false, and
// writes nothing further, when the association has no class or no command, or a file cannot be written;
// a tool that is missing or fails changes nothing of that.
bool MirrorFduAssociation(const Registry& registry, const XdgFolders& folders, std::string_view iconPng = {});

// Runs program, found in the folders of $PATH (a name without "/"), with exactly args: no shell, its
// input and output /dev/null. Waits for it to end, at most timeoutMs, then kills it. True when it ran
// and exited with status 0; false when it is not installed, could not start, failed or took too long.
bool RunInstalledTool(const std::string& program, const std::vector<std::string>& args, int timeoutMs = 10000);

// The arguments of a command line as the association writes it: `"<program>" "%1"` gives the program
// path whole, whatever it contains; any other text is split at blanks outside double quotes, the quotes
// removed.
std::vector<std::string> SplitAssociationCommand(std::string_view command);
// One argument of a desktop entry's Exec line, quoted when it holds a reserved character, with "%"
// written "%%". Not yet escaped as a desktop-entry string value.
std::string QuoteExecArgument(std::string_view argument);
// The Exec value for command, as it is written into the desktop file: each argument quoted, a "%1"
// argument replaced by the field code %f, and the whole escaped as a desktop-entry string.
std::string DesktopExecFromCommand(std::string_view command);
