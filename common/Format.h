#pragma once

#include <string>

// Texts of the interface, free of SDL and Dear ImGui.

// "mm:ss", or "h:mm:ss" from one hour on; halves round up; negative, infinite or NaN give "00:00".
std::string formatTime(double seconds);

// The file-name part of a path: the text after its last '/' or '\\'; "No media" for an empty path.
std::string mediaTitle(const std::string& path);

// The volume slider's tooltip: "Volume N%" with the level in percent, halves rounded away from zero.
std::string volumeText(float level);
