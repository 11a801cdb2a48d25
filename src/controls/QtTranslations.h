#pragma once

class QCoreApplication;
class QTranslator;

// Qt's own texts (the buttons of message boxes, the file dialogs, the edit
// fields' menus) in Traditional Chinese, as ours are, from Qt's translations
// folder (Debian's qt6-translations-l10n). The translator installed (the
// application owns it), or null without the file: Qt then keeps its
// English texts and nothing else changes.
QTranslator* InstallQtTranslations(QCoreApplication& app);
