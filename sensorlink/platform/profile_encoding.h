// The encodings a private-profile file may be saved in. Windows editors
// save "Unicode" files as UTF-16LE with a byte order mark, and Windows'
// profile functions read them as they read 8-bit files; on other platforms
// the file's bytes pass through here before the profile rules see them.
#pragma once

#include <string>

namespace kx::profile {

// A file that starts with the UTF-16LE byte order mark (FF FE) becomes
// UTF-8 without the mark: surrogate pairs are joined, a surrogate without
// its partner becomes U+FFFD, a last odd byte is dropped. Any other file,
// 8-bit or UTF-8 with or without its mark, is returned as it is.
std::string profileText(std::string fileBytes);

}  // namespace kx::profile
