#pragma once

#include <string>

// The settings folder: `--config-dir DIR` when given, else $MIRLA_HOME,
// else $XDG_CONFIG_HOME/mirla, else $HOME/.config/mirla. Empty environment
// values count as unset. Returned without trailing "/".
std::string ResolveConfigDir(const std::string& commandLineDir);

// Creates `dir` and its missing parents; the folder itself gets mode 0700.
// True when it exists as a folder afterwards.
bool EnsureConfigDir(const std::string& dir, std::string* error = nullptr);

// The installed defaults (default Mirla.ini, skins/): $MIRLA_DATA_DIR when
// set, else <folder of the running program>/../share/mirla.
std::string DefaultsDir();

// When `configDir` has no Mirla.ini: copies `defaultsDir`/skins into it
// (recursively, regular files and folders only, existing files kept) and
// then writes Mirla.ini from `defaultsDir`/Mirla.ini with current_skin and
// skin_dir made absolute paths into the copied skins. Mirla.ini is written
// last, so an interrupted seeding is redone at the next start. True when
// nothing had to be done or seeding succeeded.
bool SeedConfigDir(const std::string& configDir, const std::string& defaultsDir,
                   std::string* error = nullptr);

// ResolveConfigDir + EnsureConfigDir + SeedConfigDir(DefaultsDir()). Returns
// the folder (even when seeding failed: LitConfig then reports the missing
// current_skin); *error gets the first problem.
std::string PrepareConfigDir(const std::string& commandLineDir, std::string* error = nullptr);
