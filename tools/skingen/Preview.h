#pragma once

#include <string>

// Renders a mock of a generated skin's main window (status text painted by
// the real bitmap font painter) and its viewer over a desktop backdrop, so
// the pictures can be looked at together. True on success.
bool RenderPreview(const std::string& skinDir, const std::string& pngPath, std::string* error);
