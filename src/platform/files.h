#pragma once
#include <string>

// The path itself when it names an existing file; otherwise the first entry of its folder whose
// name matches case-insensitively (as a Windows file system finds it), or the path unchanged.
std::string ResolveCaseInsensitive(const std::string& path);
