#pragma once

#include <QIcon>
#include <QPixmap>

// The small pictures the main window carries, drawn in code so they scale
// and need no files: the menu images (ImgLst) and the program icon.
namespace WindowPictures {

enum MenuImage { Config = 0, Help = 1, Exit = 2, NewMail = 3 };

// 16 x 16 menu image `index` of ImgLst.
QPixmap MenuImage(int index);
// The picture of the "more skins" entry.
QPixmap OtherSkinImage();

QIcon ProgramIcon();

} // namespace WindowPictures
