#pragma once

#include <cstdint>
#include <string>

namespace QXE
{

// The name tables of material files: whole, case-sensitive matches. On "not found" the out
// value is left as it was.
bool materialTypeFromName(const std::string& text, std::int32_t& code);
bool textureSlotFromName(const std::string& text, int& slot);
// 0 to 2, or -1.
int shaderIndex(const std::string& text);
int defineSetIndex(const std::string& text);

} // namespace QXE
