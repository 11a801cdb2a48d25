#include "platform/UserText.h"

#include <QStringDecoder>

QString DecodeUserText(std::string_view bytes)
{
    if (IsUtf8(bytes))
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // Stateless: a lead byte at the very end is an error, not a character
    // the decoder keeps back (and the text would lose).
    QStringDecoder big5("Big5", QStringConverter::Flag::Stateless);
    if (big5.isValid()) {
        QString s = big5.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        if (!big5.hasError())
            return s;
    }
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}
