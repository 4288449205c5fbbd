#include "platform/animate/AviDecoder.h"

#include <QCoreApplication>
#include <QLibrary>

namespace {

using DecodeFunction = bool (*)(const QString *, TDecodedClip *);

DecodeFunction decoder()
{
    // Loaded once, by the first caller, and kept for the rest of the run.
    static const DecodeFunction function = [] {
        static QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/" VARNEL_AVI_MODULE));
        return reinterpret_cast<DecodeFunction>(module.resolve("varnel_decode_clip"));
    }();
    return function;
}

} // namespace

std::optional<TDecodedClip> DecodeClip(const QString &fileName)
{
    const DecodeFunction decode = decoder();
    TDecodedClip clip;
    if (!decode || !decode(&fileName, &clip))
        return std::nullopt;
    return clip;
}
