// The options dialog's about page: the product, and the skin in use as its
// skin.ini describes it.
#include "dialogs/TConfig.h"

#include "config/ConfigDir.h"
#include "config/SkinInfo.h"
#include "controls/TNextGrpBox.h"
#include "controls/TWebLnk.h"
#include "dialogs/ConfigTexts.h"
#include "dialogs/DialogParts.h"
#include "watcher/core/WatcherSession.h"

#include <QFrame>
#include <QLabel>
#include <QUrl>

using namespace dialogparts;

namespace {

// Link colours of the about page.
const QColor kLinkColour(0, 0, 128);
const QColor kLinkHover(94, 94, 255);

}  // namespace

QWidget* TConfig::BuildAboutPage()
{
    auto* page = new QWidget(this);
    TNextGrpBox* group = Group(page, ConfigTexts::GrpAbout, 0, 0, kPageWidth - 4, 342);
    // Every link built here opens through the dialog's opener and uses the page's two colours. The
    // link is returned so the caller can restyle it or name it.
    auto link = [&](const char* caption, const std::string& target, TWebLnk::LinkKind kind, int x, int y) {
        auto* l = new TWebLnk(group);
        l->setOpener(&opener_);
        l->setTypeLnk(kind);
        l->setColor(kLinkColour);
        l->setColorOn(kLinkHover);
        l->setLink(target);
        l->setCaption(Q(caption));
        l->move(x, y);
        return l;
    };
    // The product's links open the guide that ships with it: we own no web
    // site, and a link to someone else's domain promises what it may not
    // keep. The author and the co-developer's product are plain text.
    const std::string guide = QUrl::fromLocalFile(QString::fromStdString(DefaultsDir() + "/guide/index.html"))
                                  .toString(QUrl::FullyEncoded)
                                  .toStdString();
    // The guide path is turned into a file URL, fully encoded, so characters such as spaces in the
    // folder name become percent escapes. The product name and the guide link both open it.
    TWebLnk* product = link(ConfigTexts::Product, guide, TWebLnk::ltWeb, 20, 24);
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    product->setCaption(Q(ConfigTexts::Product));
    Label(group, ConfigTexts::Version, 20, 46);
    Label(group, ConfigTexts::Ownership, 20, 66);
    Label(group, ConfigTexts::Author, 140, 66);
    Label(group, ConfigTexts::Rights, 20, 86);
    Label(group, ConfigTexts::HomeLabel, 20, 110);
    link(ConfigTexts::GuideLink, guide, TWebLnk::ltWeb, 110, 110);
    Label(group, ConfigTexts::CoLabel, 20, 130);
    Label(group, ConfigTexts::CoProduct, 110, 130);
    Label(group, ConfigTexts::Terms, 20, 154, 360);

    auto* line = new QFrame(group);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(10, 180, kPageWidth - 24, 2);
    Label(group, ConfigTexts::SkName, 20, 194);
    // SkName, SkAuthor, SkWeb and SkInfo start empty. AboutClick fills them from the current skin
    // each time the page is shown.
    SkName = Label(group, "", 110, 194, 270);
    SkName->setFont(bold);
    SkName->setObjectName("SkName");
    Label(group, ConfigTexts::SkAuthor, 20, 216);
    // An e-mail link: AboutClick gives it the skin's mail address as its target and the author as
    // its caption.
    SkAuthor = link("", "", TWebLnk::ltEmail, 110, 216);
    SkAuthor->setObjectName("SkAuthor");
    Label(group, ConfigTexts::SkWeb, 20, 238);
    SkWeb = link("", "", TWebLnk::ltWeb, 110, 238);
    SkWeb->setObjectName("SkWeb");
    Label(group, ConfigTexts::SkInfo, 20, 260);
    SkInfo = new QLabel(group);
    SkInfo->setObjectName("SkInfo");
    SkInfo->setWordWrap(true);
    SkInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SkInfo->setGeometry(110, 260, 253, 49);
    return page;
}

// The author, web and info fields are cleared first, so a failed read leaves no values from the
// previous skin. SkName is not cleared, and it is only set when the name is non-empty, so an empty
// name keeps whatever was shown before.
void TConfig::AboutClick()
{
    SkInfo->clear();
    SkWeb->setCaption(QString());
    SkWeb->setLink({});
    SkAuthor->setCaption(QString());
    SkAuthor->setLink({});
    // current_skin is joined to the file name as it is, so it must already end with a path
    // separator.
    const std::string path = session_.Config().current_skin + "skin.ini";
    const std::optional<SkinInfo> info = ReadSkinInfo(path);
    if (!info) {
        // A skin.ini that cannot be read is reported in the same critical box as a failed save,
        // and the page stays blank.
        ReportSaveError("cannot read " + path);
        return;
    }
    if (!info->name.empty())
        SkName->setText(Q(info->name));
    SkAuthor->setCaption(Q(info->author));
    SkAuthor->setLink(info->mail);
    SkWeb->setCaption(Q(info->web));
    SkWeb->setLink(info->web);
    SkInfo->setText(Q(info->info));
}
