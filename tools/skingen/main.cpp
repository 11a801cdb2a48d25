// skingen: draws the shipped skins from their descriptions in this folder.
//
//   mirla-skingen OUTDIR                 writes OUTDIR/<skin name>/ for every skin
//   mirla-skingen --preview SKINDIR PNG  renders a mock of a skin's windows
//   mirla-skingen --icons OUTDIR         writes the program icon (hicolor)

#include "Icons.h"
#include "Preview.h"
#include "SkinDesign.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Pictures only: no display is needed or wanted.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    std::string error;
    if (argc == 4 && std::strcmp(argv[1], "--preview") == 0) {
        if (!RenderPreview(argv[2], argv[3], &error)) {
            std::fprintf(stderr, "mirla-skingen: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--icons") == 0) {
        // The Default skin's flag is the program's face.
        if (!WriteProgramIcons(AllDesigns().front(), argv[2], &error)) {
            std::fprintf(stderr, "mirla-skingen: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: mirla-skingen OUTDIR | --preview SKINDIR PNG | --icons OUTDIR\n");
        return 2;
    }
    for (const SkinDesign& d : AllDesigns()) {
        if (!GenerateSkin(d, std::string(argv[1]) + "/" + d.name, &error)) {
            std::fprintf(stderr, "mirla-skingen: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
