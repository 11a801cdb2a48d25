#pragma once

#include "skin/SkinData.h"

#include <QSize>

#include <string>

class IniFile;

// Reads a skin folder's skin.ini and the window positions of Mirla.ini into
// SkinData. The main window owns one loader for the whole run, sets its
// SkinPath, calls LoadSkin, and applies the data to its widgets: it places
// the window at MainPos with the size of MainBitmap and the outline
// MainRegion, gives the buttons their pictures and places, and redraws.
class SkinLoader
{
public:
    // The folder of the current skin; always ends with "/" (added when
    // missing).
    void setSkinPath(const std::string& path);
    const std::string& SkinPath() const { return skinPath_; }

    // Mirla.ini, whose posx / posy / memo_posx / memo_posy the load reads.
    void setSettingsFile(const std::string& mirlaIni) { settingsFile_ = mirlaIni; }
    // The screen the window positions are clamped to.
    void setScreenSize(QSize size) { screen_ = size; }

    // Loads the skin at SkinPath. True when the load ran to its end; false
    // when a value could not be read as a number, with everything read
    // before that value kept. A picture that must exist and does not is not
    // a load failure: it sets FatalError (see CheckSkinFile) and the load
    // goes on.
    bool LoadSkin();

    // True when `path` is not empty and names an existing file. Otherwise
    // records the error box text for `section` / `key` (the first one only:
    // the user sees one box) and returns false. The window shows that box
    // and ends the program.
    bool CheckSkinFile(const std::string& path, const std::string& section, const std::string& key);

    // The text of the error box, empty when every checked file was there.
    const std::string& FatalError() const { return fatalError_; }
    void clearFatalError() { fatalError_.clear(); }

    // "-Err :  Invalid SKIN.INI, check the bitmaps." CR "Section : " section
    // CR key "=".
    static std::string SkinFileError(const std::string& section, const std::string& key);
    // The text the callers show when LoadSkin returns false.
    static const char* const kInvalidSkin;

    // A window coordinate outside 0..extent becomes 0.
    static int ClampToScreen(int value, int extent);

    SkinData& data() { return data_; }
    const SkinData& data() const { return data_; }
    ViewerLayout& viewerLayout() { return data_.Viewer; }

private:
    std::string value(const char* section, const char* key, bool resolve = false) const;
    void loadSteps();

    std::string skinPath_;
    std::string settingsFile_;
    QSize screen_ {1024, 768};
    std::string fatalError_;
    SkinData data_;
    // skin.ini, read once for the whole load (set while loadSteps runs).
    const IniFile* skinIni_ = nullptr;
};
