#include "platform/DesktopOpener.h"

#include "platform/UserText.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/XdgDirs.h"

#include <QProcess>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

// xdg-mime asks the desktop (a script, sometimes a program of the
// desktop's); one that hangs is given up after this long.
constexpr int kMailQueryLimitMs = 10000;
// Desktop entries are a few kilobytes; a larger file is not one.
constexpr std::uintmax_t kEntryLimit = 1 << 20;

// The command line of the application whose desktop file id is `id`, from
// its entry's Exec key, without the field codes (no address is passed).
std::optional<std::vector<std::string>> MailCommand(const std::string& id)
{
    const std::optional<std::string> file = XdgDirs::FindApplication(id);
    if (!file)
        return std::nullopt;
    std::error_code ec;
    if (std::filesystem::file_size(*file, ec) > kEntryLimit || ec)
        return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::optional<std::string> exec = DesktopEntry::Value(content, "Exec");
    if (!exec)
        return std::nullopt;
    std::optional<std::vector<std::string>> command = DesktopEntry::ExecArguments(*exec);
    if (!command || command->empty())
        return std::nullopt;
    // Thunderbird opens its mail window only when asked for it.
    if (std::filesystem::path(command->front()).filename() == "thunderbird")
        command->push_back("-mail");
    return command;
}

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

    void StartMailProgram(MailFailed failed) override
    {
        auto report = [failed](const std::string& program) {
            if (failed)
                failed(program);
        };
        auto* p = new QProcess(this);
        p->setProgram("xdg-mime");
        p->setArguments({"query", "default", "x-scheme-handler/mailto"});
        p->setStandardErrorFile(QProcess::nullDevice());
        connect(p, &QProcess::errorOccurred, p, [p, report](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart)
                return;
            report({});
            p->deleteLater();
        });
        connect(p, &QProcess::finished, p, [p, report](int code, QProcess::ExitStatus status) {
            p->deleteLater();
            std::optional<std::vector<std::string>> command;
            if (status == QProcess::NormalExit && code == 0) {
                const QByteArray out = p->readAllStandardOutput();
                command = MailCommand(out.trimmed().split('\n').value(0).trimmed().toStdString());
            }
            if (!command) {
                report({});
                return;
            }
            QStringList args;
            for (std::size_t i = 1; i < command->size(); ++i)
                args << QString::fromStdString((*command)[i]);
            if (!QProcess::startDetached(QString::fromStdString(command->front()), args))
                report(command->front());
        });
        QTimer::singleShot(kMailQueryLimitMs, p, [p] { p->kill(); });
        p->start();
    }
};

} // namespace

std::unique_ptr<DesktopOpener> CreateDesktopOpener(QObject* parent)
{
    return std::make_unique<XdgOpener>(parent);
}
