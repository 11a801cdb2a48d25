#include "platform/DesktopOpener.h"

#include "platform/UserText.h"

#include <QProcess>
#include <QTimer>

namespace {

// xdg-open starts the handler and reports by its exit code whether there was
// one (0), so its failure is known only when it ends; a browser it starts
// lives on after it.
class XdgOpener final : public DesktopOpener {
public:
    using DesktopOpener::DesktopOpener;

    void OpenUrl(const std::string& url, Failed failed) override
    {
        auto* p = new QProcess(this);
        p->setProgram("xdg-open");
        p->setArguments({DecodeUserText(url)});
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        connect(p, &QProcess::errorOccurred, p, [p, failed](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart)
                return;
            if (failed)
                failed();
            p->deleteLater();
        });
        connect(p, &QProcess::finished, p, [p, failed](int code, QProcess::ExitStatus status) {
            if ((status != QProcess::NormalExit || code != 0) && failed)
                failed();
            p->deleteLater();
        });
        p->start();
    }

    void StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                      Failed failed) override
    {
        QStringList args;
        for (const std::string& a : arguments)
            args << DecodeUserText(a);
        if (!QProcess::startDetached(DecodeUserText(program), args) && failed)
            // Later, like every other failure report.
            QTimer::singleShot(0, this, failed);
    }
};

} // namespace

std::unique_ptr<DesktopOpener> CreateDesktopOpener(QObject* parent)
{
    return std::make_unique<XdgOpener>(parent);
}
