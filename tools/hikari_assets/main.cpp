// hikari_assets: draws the game's pictures and synthesises its sounds, always
// the same bytes for the same build, under the names the game loads:
//   OUT/Graphics/{Parts,Frame,Check,Title,Cursor,Rouletteframe}.dds
//   OUT/Bgm/{Title,Gamemain}.mp3, OUT/Se/{Select1,Select2,Get,Stageclear}.mp3
// or, with --icon FILE, only the window icon as an icon file (the build puts
// it into the program, not into the data).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pictures.h"
#include "sounds.h"

namespace {

// Creates the directory and any missing parents.
bool MakeDirectory(const std::string &path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (mkdir(path.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

int Usage(FILE *out) {
    std::fprintf(out, "usage: hikari_assets OUT_DIR\n"
                      "       hikari_assets --icon ICON_FILE\n"
                      "Writes the game's pictures (DDS) and sounds (MP3) below OUT_DIR,\n"
                      "or the window icon (ICO) to ICON_FILE.\n");
    return out == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return Usage(stdout);
    if (argc == 3 && std::strcmp(argv[1], "--icon") == 0) {
        if (WriteIco(MakeIcon(), argv[2])) return 0;
        std::fprintf(stderr, "hikari_assets: cannot write %s\n", argv[2]);
        return 1;
    }
    if (argc != 2) return Usage(stderr);
    const std::string out = argv[1];
    for (const char *dir : {"", "/Graphics", "/Bgm", "/Se"}) {
        if (!MakeDirectory(out + dir)) {
            std::fprintf(stderr, "hikari_assets: cannot create %s%s: %s\n", out.c_str(), dir,
                         std::strerror(errno));
            return 1;
        }
    }
    struct PictureFile {
        const char *Name;
        Canvas (*Make)(void);
    } pictures[] = {{"Parts", MakeJewelSheet}, {"Frame", MakeFrame},    {"Check", MakeCheckTile},
                    {"Title", MakeTitle},      {"Cursor", MakeCursors}, {"Rouletteframe", MakeRouletteFrame}};
    for (const PictureFile &p : pictures) {
        const std::string path = out + "/Graphics/" + p.Name + ".dds";
        if (!WriteDds(p.Make(), path)) {
            std::fprintf(stderr, "hikari_assets: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    struct SoundFile {
        const char *Path;
        Pcm (*Make)(void);
    } sounds[] = {{"/Bgm/Title.mp3", MakeTitleMusic}, {"/Bgm/Gamemain.mp3", MakeGameMusic},
                  {"/Se/Select1.mp3", MakeSelect1},   {"/Se/Select2.mp3", MakeSelect2},
                  {"/Se/Get.mp3", MakeGet},           {"/Se/Stageclear.mp3", MakeStageClear}};
    for (const SoundFile &s : sounds) {
        if (!WriteMp3(s.Make(), out + s.Path)) {
            std::fprintf(stderr, "hikari_assets: cannot write %s%s\n", out.c_str(), s.Path);
            return 1;
        }
    }
    return 0;
}
