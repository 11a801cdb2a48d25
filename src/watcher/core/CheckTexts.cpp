#include "watcher/core/CheckTexts.h"

namespace CheckTexts {

std::string Checking(const std::string& accName) { return "檢查中   " + accName; }

std::string TrayTip(const std::string& text) { return std::string(TrayTitle) + " - " + text; }

std::string MailCount(const std::string& accName, int n)
{
    // One message: three trailing blanks; any other count: four.
    return accName + " " + std::to_string(n) + (n == 1 ? " 封信   " : " 封信    ");
}

std::string NewMailSummary(int n) { return std::to_string(n) + " 封新郵件"; }

std::string NoMail(const std::string& accName) { return accName + " " + "沒信 "; }

std::string CheckFailed(const std::string& accName) { return "-Err : " + accName; }

std::string CheckFailed(const std::string& accName, const std::string& reason)
{
    return reason.empty() ? CheckFailed(accName) : CheckFailed(accName) + " " + reason;
}

std::string Emptied(const std::string& accName) { return accName + " " + "empty"; }

std::string PopError(const std::string& accName, const std::string& status, const std::string& msg)
{
    return accName + " " + status + " " + msg;
}

std::string TickTotal(int total) { return "總計  : " + std::to_string(total) + " 封郵件 "; }

std::string MenuTotal(int total) { return "總計 :  " + std::to_string(total) + "封郵件"; }

std::string Retrieving(int percent, int sizeKb)
{
    return "正在讀取" + std::to_string(percent) + "% 共 " + std::to_string(sizeKb) + "K";
}

std::string RetrievingViewerLine(int percent, int sizeKb)
{
    return "正在讀取... " + std::to_string(percent) + "% 共 " + std::to_string(sizeKb) + "K";
}

std::string MenuCaption(const std::string& accName, int lastCount)
{
    if (lastCount == -1)
        return "( x )  " + accName;
    if (lastCount == -2)
        return "( ? )  " + accName;
    return "( " + std::to_string(lastCount) + " )  " + accName;
}

std::string InfoText(const std::string& address, int killedCount)
{
    return "IP:" + address + " POPUPS:" + std::to_string(killedCount);
}

} // namespace CheckTexts
