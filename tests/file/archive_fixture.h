// Archives made in code for the file tests.
#pragma once

#include "archive_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// A small tree: text, a compressible picture, an incompressible file, an empty
// file, a name of exactly four bytes, two levels of directories.
inline PACK_ARCHIVE_ENTRY MakeSampleTree() {
    // Seeded with 7, so the noise file is the same on every run. Every file gets the same fixed
    // creation and write times.
    std::mt19937 random(7);
    auto file = [](const std::string &name, std::vector<uint8_t> data) {
        PACK_ARCHIVE_ENTRY entry;
        entry.Name = name;
        entry.Data = std::move(data);
        entry.CreationTime = 0x01D9000000000000ull;
        entry.WriteTime = 0x01DA000000000000ull;
        return entry;
    };
    auto dir = [](const std::string &name, std::vector<PACK_ARCHIVE_ENTRY> children) {
        PACK_ARCHIVE_ENTRY entry;
        entry.Name = name;
        entry.Directory = true;
        entry.Children = std::move(children);
        return entry;
    };
    // Values run in steps of 7 equal bytes cycling through 13 levels, with 100 added at every 64th
    // byte, which makes the picture compressible. The 5003 noise bytes are not. The music bytes
    // are i*i cut to a byte.
    std::vector<uint8_t> picture(20000);
    for (size_t i = 0; i < picture.size(); i++)
        picture[i] = (uint8_t)((i / 7) % 13 + (i % 64 == 0 ? 100 : 0));
    std::vector<uint8_t> noise(5003);
    for (uint8_t &b : noise)
        b = (uint8_t)random();
    std::vector<uint8_t> music(3001);
    for (size_t i = 0; i < music.size(); i++)
        music[i] = (uint8_t)(i * i);
    PACK_ARCHIVE_ENTRY root;
    root.Directory = true;
    // The order matters: tests take tree.Children[2].Children[0] as title.mp3's data.
    root.Children = {
        file("a.txt", {'h', 'e', 'l', 'l', 'o'}),
        file("abcd", {'4'}),
        dir("Bgm", {file("title.mp3", music)}),
        file("empty.dat", {}),
        dir("Graphics", {file("Parts.dds", picture), dir("Sub", {file("deep.bin", noise)})}),
    };
    return root;
}

// Every file of the tree with its path from the root ('\' separated).
inline void CollectFiles(const PACK_ARCHIVE_ENTRY &dir, const std::string &prefix,
                         std::vector<std::pair<std::string, const std::vector<uint8_t> *>> *out) {
    // Depth first, in Children order. Directories add only their files. The pointers refer into
    // the tree, so it must outlive out.
    for (const PACK_ARCHIVE_ENTRY &child : dir.Children) {
        if (child.Directory)
            CollectFiles(child, prefix + child.Name + "\\", out);
        else
            out->push_back({prefix + child.Name, &child.Data});
    }
}

// A null key packs with no key and an empty Key. The code page is left at the options' default. A
// packer error fails the test and returns the empty image.
inline std::vector<uint8_t> WriteArchive(const PACK_ARCHIVE_ENTRY &root, int version, const char *key,
                                         bool compress = true) {
    PACK_ARCHIVE_OPTIONS options;
    options.Version = version;
    options.Compress = compress;
    options.HasKey = key != nullptr;
    options.Key = key ? key : "";
    std::string error;
    std::vector<uint8_t> bytes = Pack_WriteArchive(root, options, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}
