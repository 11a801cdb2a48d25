#pragma once

#include "SkinDesign.h"

#include <string>

// The program's icon for the desktop's menus: the mail flag of `design` with
// its waiting-mail badge, drawn by the same code as the skins' flag. Writes
// the hicolor theme's folders under `dir`: <n>x<n>/apps/mirla.png for the
// usual sizes and scalable/apps/mirla.svg.
bool WriteProgramIcons(const SkinDesign& design, const std::string& dir, std::string* error);
