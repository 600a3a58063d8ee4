// The parts of flthost that a batch of conversions at once relies on: the
// shared memory budget, the names of a batch's outputs, the temporaries'
// removal amid threads that make them, each thread's own system reason for
// a failed save, and a whole batch on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "adapter/module_calls.h"
#include "commands/batch_conversion.h"
#include "commands/file_names.h"
#include "conversion/memory_budget.h"
#include "conversion/memory_share.h"
#include "platform/temporary_files.h"

namespace {

constexpr uint64_t MIB = uint64_t{1} << 20;

// The first argument of Take is the least a conversion can do with, the second the most it could
// use. With 100 MiB for four workers a share is 25 MiB: a most of 3 is given whole, a most of 1000
// is cut to 25. The three amounts stay held together, 3 + 25 + 40 = 68 MiB, which fits the room,
// so no call has to wait on this single thread.
TEST(MemoryShare, ASmallPictureTakesWhatItCouldUseAndALargeOneItsShare) {
    MemoryShare share(100 * MIB, 4, 10);
    EXPECT_EQ(share.Take(MIB, 3 * MIB), 3 * MIB);
    EXPECT_EQ(share.Take(5 * MIB, 1000 * MIB), 25 * MIB);
    // A least above the share is given whole.
    EXPECT_EQ(share.Take(40 * MIB, 1000 * MIB), 40 * MIB);
}

// The share is the room divided by the workers or by the conversions left, whichever is fewer: 120
// / 4 = 30 with five or four left, 120 / 2 = 60 with two, 120 with one. Each amount is given back
// before the next Take, since the last one needs the whole room free.
TEST(MemoryShare, SharesGrowAsWorkersRunOutOfConversions) {
    MemoryShare share(120 * MIB, 4, 5);
    EXPECT_EQ(share.Take(MIB, 1000 * MIB), 30 * MIB);
    share.Give(30 * MIB);
    share.EndConversion();  // four left, for four workers
    EXPECT_EQ(share.Take(MIB, 1000 * MIB), 30 * MIB);
    share.Give(30 * MIB);
    share.EndConversion();
    share.EndConversion();  // two left
    EXPECT_EQ(share.Take(MIB, 1000 * MIB), 60 * MIB);
    share.Give(60 * MIB);
    share.EndConversion();  // the last one has the whole room
    EXPECT_EQ(share.Take(MIB, 1000 * MIB), 120 * MIB);
}

TEST(MemoryShareConcurrency, APictureAboveWhatIsFreeWaitsUntilItIsGivenBack) {
    MemoryShare share(100 * MIB, 2, 2);
    // Least and most are equal, so the amount is exact: 80 MiB, although the share for two workers
    // is 50.
    const uint64_t held = share.Take(80 * MIB, 80 * MIB);
    std::atomic<uint64_t> given{0};
    std::thread waiting([&] { given = share.Take(50 * MIB, 50 * MIB); });
    // Nothing can give it its 50 MiB while 80 of 100 are held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The sleep can only hide a fault, not cause a false failure: a thread that has not yet
    // started also leaves 0 here.
    EXPECT_EQ(given.load(), 0u);
    share.Give(held);
    waiting.join();
    EXPECT_EQ(given.load(), 50 * MIB);
}

// Eight threads take and give back random amounts while a high-water mark records the largest sum
// held at one moment. The conversion count is WORKERS * 100 because each thread ends 100 of them.
TEST(MemoryShareConcurrency, ConversionsAtOnceNeverHoldMoreThanTheRoom) {
    constexpr uint64_t ROOM = 64 * MIB;
    constexpr int WORKERS = 8;
    MemoryShare share(ROOM, WORKERS, WORKERS * 100);
    std::atomic<uint64_t> inUse{0};
    std::atomic<uint64_t> mostInUse{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < WORKERS; ++w) {
        workers.emplace_back([&, w] {
            // Seeding with the worker's number gives each thread its own sequence, the same in
            // every run; only the interleaving varies.
            std::mt19937 random(static_cast<unsigned>(w));
            for (int i = 0; i < 100; ++i) {
                // The least lies between 1 byte and ROOM. A least above ROOM could not be met
                // within the room even with everything given back.
                const uint64_t least = random() % ROOM + 1;
                const uint64_t bytes = share.Take(least, least + random() % ROOM);
                // Bytes are counted after Take and uncounted before Give, so inUse does not exceed
                // what is really held. Uncounting after Give would let another thread take the
                // same bytes while they were still counted, and the sum could pass ROOM with
                // nothing wrong.
                const uint64_t now = inUse += bytes;
                uint64_t most = mostInUse.load();
                // A failed exchange reloads most with the current mark, so the loop ends once this
                // thread has stored its value or another has stored one at least as large.
                while (now > most && !mostInUse.compare_exchange_weak(most, now)) {}
                std::this_thread::yield();
                inUse -= bytes;
                share.Give(bytes);
                share.EndConversion();
            }
        });
    }
    for (std::thread &worker : workers) worker.join();
    EXPECT_LE(mostInUse.load(), ROOM);
    EXPECT_GT(mostInUse.load(), 0u);
}

// Describes a picture without making one. The input size is that of uncompressed rows plus 54
// bytes, also when the input is said to be PNG.
SharedPicture Picture(int32_t width, int32_t height, int32_t depth, bool pngInput, bool pngOutput) {
    SharedPicture picture;
    picture.width = width;
    picture.height = height;
    picture.stride = static_cast<uint64_t>(RowStride(width, depth));
    picture.inputBytes = picture.stride * static_cast<uint64_t>(height) + 54;
    picture.pngInput = pngInput;
    picture.pngOutput = pngOutput;
    return picture;
}

TEST(SharedConversionMemory, SmallPicturesShareTheDefaultBudgetWithoutWaiting) {
    constexpr unsigned AT_ONCE = 15;
    // The division rounds down, so fifteen conversions that each use at most this amount fit the
    // shared room together.
    const uint64_t share = SharedRoom(DEFAULT_MEMORY_BUDGET, AT_ONCE) / AT_ONCE;
    for (int32_t side : {32, 256}) {
        for (bool toPng : {false, true}) {
            SCOPED_TRACE(std::to_string(side) + (toPng ? " to PNG" : " to BMP"));
            // Exactly one side of each conversion is PNG: the input when toPng is false, the
            // output when it is true.
            EXPECT_LE(SharedConversionMemory(Picture(side, side, 24, !toPng, toPng)).most, share);
        }
    }
}

TEST(FileNames, AnOutputInAFolderKeepsItsInputsNameWithTheFormatsExtension) {
    struct Case {
        const char *input;
        const char *folder;
        const char *output;
    };
    // The cases cover a folder with and without its closing slash, a name with two dots (only the
    // last part is replaced), a leading dot that starts no extension, a dot in a folder's name,
    // and an input that ends in a slash.
    const Case cases[] = {
        {"a.bmp", "out", "out/a.png"},
        {"pictures/a.BMP", "out/", "out/a.png"},
        {"/abs/archive.tar.bmp", "o", "o/archive.tar.png"},
        {"noextension", "o", "o/noextension.png"},
        {".hidden", "o", "o/.hidden.png"},
        {"dir.d/file", "o", "o/file.png"},
        {"pictures/", "o", "o/pictures.png"},
    };
    for (const Case &c : cases) EXPECT_EQ(NameInFolder(c.folder, c.input, ".png"), c.output) << c.input;
}

// The dot itself belongs to the result and the case of the letters is kept. A leading dot, a
// closing dot and a dot in a folder's name give an empty extension.
TEST(FileNames, AnExtensionIsWhatFollowsTheLastDotOfTheLastName) {
    EXPECT_EQ(NameExtension("out.jpg"), ".jpg");
    EXPECT_EQ(NameExtension("dir/out.tar.GZ"), ".GZ");
    EXPECT_EQ(NameExtension("dir.d/out"), "");
    EXPECT_EQ(NameExtension(".profile"), "");
    EXPECT_EQ(NameExtension("out."), "");
    EXPECT_EQ(NameExtension("-"), "");
}

// Input 4 is paired with input 0, the first of its name, and not with input 2, which clashed
// before it. The order of the pairs is checked as well.
TEST(FileNames, ClashesPairEachLaterInputWithTheFirstOfItsName) {
    const std::vector<std::string> outputs = {"o/a.png", "o/b.png", "o/a.png", "o/c.png", "o/a.png", "o/b.png"};
    const std::vector<NameClash> clashes = FindNameClashes(outputs);
    // The size must stop the test when it is wrong, because the next check indexes three entries.
    ASSERT_EQ(clashes.size(), 3u);
    EXPECT_EQ((std::vector<size_t>{clashes[0].first, clashes[0].second, clashes[1].first, clashes[1].second,
                                   clashes[2].first, clashes[2].second}),
              (std::vector<size_t>{0, 2, 0, 4, 1, 5}));
    // Names that differ in case are other files on Linux.
    EXPECT_TRUE(FindNameClashes({"o/a.png", "o/A.png", "o/a.bmp"}).empty());
}

// A file that cannot be opened gives an empty string, so a missing output differs from any output
// that has bytes.
std::string FileBytes(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Pictures of each kind the module reads, RLE among them (each thread
// decodes with its own state), and a file it does not.
std::vector<BatchFile> BatchInputs(const FilterModule &module, const std::filesystem::path &folder) {
    std::vector<BatchFile> files;
    int number = 0;
    // Nine pictures come out, in0.bmp to in8.bmp; the distinct names keep their outputs from
    // clashing in one folder.
    for (int32_t depth : {4, 8, 24}) {
        for (int32_t side : {1, 17, 64}) {
            Image image;
            std::string problem;
            // EXPECT is used because googletest's ASSERT macros return without a value, which a
            // function that returns a vector does not allow.
            EXPECT_TRUE(AllocateImage(&image, side, side, depth, &problem)) << problem;
            for (int32_t row = 0; row < side; ++row) {
                for (int32_t x = 0; x < side; ++x)
                    SetPixelValue(&image, x, row, static_cast<uint32_t>((x / 3 + row * 7) % (depth == 4 ? 16 : 200)));
            }
            const int32_t format = depth == 24 ? FLT_FMT_BMP : FLT_FMT_BMP_RLE;
            const std::string path = (folder / ("in" + std::to_string(number++) + ".bmp")).string();
            EXPECT_EQ(SaveBitmapFile(module, path, image, format, &problem), FLT_OK) << problem;
            files.push_back(BatchFile{path, ""});
        }
    }
    const std::string junk = (folder / "junk.bmp").string();
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before a conversion opens it.
    std::ofstream(junk) << "not a picture";
    files.push_back(BatchFile{junk, ""});
    return files;
}

// The list is taken by value: the output names are filled into a copy, and the caller can pass the
// same inputs again for another folder.
int ConvertBatchInto(const FilterModule &module, std::vector<BatchFile> files, const std::filesystem::path &folder,
                     unsigned workers) {
    std::filesystem::create_directories(folder);
    for (BatchFile &file : files) file.out = NameInFolder(folder.string(), file.in, ".png");
    BatchSettings settings;
    settings.file.module = &module;
    settings.file.kind = FindOutputKind("png");
    // With the smallest budget the workers have the least memory to divide, and the output must
    // still not depend on their number.
    settings.file.budget = SMALLEST_MEMORY_BUDGET;
    settings.workers = workers;
    settings.quiet = true;
    settings.folder = folder.string();
    return RunBatch(settings, files);
}

TEST(BatchConcurrency, FourConversionsAtOnceWriteWhatOneAtATimeWrites) {
    FilterModule module;
    std::string problem;
    ASSERT_TRUE(OpenFilterModule(&module, &problem)) << problem;
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "flthost-batch";
    // Files left by an interrupted run would be counted below as outputs.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "in");
    const std::vector<BatchFile> files = BatchInputs(module, folder / "in");
    EXPECT_EQ(ConvertBatchInto(module, files, folder / "one", 1), 1);  // the junk file fails
    EXPECT_EQ(ConvertBatchInto(module, files, folder / "four", 4), 1);
    size_t written = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder / "one")) {
        EXPECT_EQ(FileBytes(entry.path()), FileBytes(folder / "four" / entry.path().filename()))
            << entry.path().filename();
        ++written;
    }
    // Every input but the junk file has an output. Together with the count of the second folder
    // this shows that both hold the same names, since each file of the first was compared with its
    // namesake in the second.
    EXPECT_EQ(written, files.size() - 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "four"), {}),
              static_cast<std::ptrdiff_t>(written));
    std::filesystem::remove_all(folder);
    CloseFilterModule(&module);
}

void Unlink(const char *name) {
    unlink(name);
}

// A maker of named temporaries, as the platforms' parts make them where a
// file cannot be unnamed.
TemporaryMaker NamedMaker(const std::string &name) {
    // The name is captured by copy, so the maker does not depend on the caller's string.
    return [name](std::string *path, std::string *problem) {
        // O_EXCL makes the call fail when the name is taken, so a maker does not adopt a file that
        // another one made.
        const int descriptor = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (descriptor < 0) {
            *problem = "could not be made";
            return false;
        }
        close(descriptor);
        *path = name;
        return true;
    };
}

// Threads make named temporaries, keeping some, while the removal runs: none
// is left, and every thread is refused a new one after it. 0 when so.
int RemoveAmidThreadsMakingTemporaries(const std::filesystem::path &folder) {
    constexpr int THREADS = 6;
    std::atomic<int> made{0};
    std::atomic<int> refused{0};
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            // The loop has no limit of its own: a thread leaves it only when a temporary cannot be
            // made, and the join below relies on that.
            for (int i = 0;; ++i) {
                const std::string name = (folder / ("t" + std::to_string(t) + "-" + std::to_string(i))).string();
                std::string path;
                std::string problem;
                if (!MakeNotedTemporary(NamedMaker(name), &path, &problem)) {
                    // Only this reason counts as a refusal. A thread stopped by another failure
                    // raises ended alone, which ends the wait below but makes the result 1.
                    if (problem == "the program is ending") ++refused;
                    ++ended;
                    return;
                }
                ++made;
                if (i % 2 == 0) {  // the others stay noted
                    // Once forgotten, the file is this thread's to delete, and it does so before
                    // its next attempt, hence before it can end.
                    ForgetTemporary(path);
                    unlink(path.c_str());
                }
            }
        });
    }
    while (made.load() < 200 && ended.load() == 0) std::this_thread::yield();
    RemoveNotedTemporaries(Unlink);
    // The folder is looked at only after the join, as a thread may still have a forgotten file to
    // unlink.
    for (std::thread &thread : threads) thread.join();
    const bool none = std::filesystem::is_empty(folder);
    std::fprintf(stderr, "%d of %d threads refused, %s left\n", refused.load(), THREADS, none ? "none" : "some");
    return refused.load() == THREADS && none ? 0 : 1;
}

// The removal lets no temporary be made after it: it runs in a process of
// its own.
TEST(TemporaryFilesConcurrency, TheRemovalAmidThreadsMakingTemporariesLeavesNone) {
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "flthost-temporaries";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The child process must both exit with 0 and print the matching line on its error output, so
    // the pattern has to follow the wording and the number of threads above.
    EXPECT_EXIT(std::exit(RemoveAmidThreadsMakingTemporaries(folder)), testing::ExitedWithCode(0),
                "6 of 6 threads refused, none left");
    std::filesystem::remove_all(folder);
}

// errno is each thread's own: a save that fails on one thread is told its
// own system's reason while another fails for another.
TEST(ModuleCallsConcurrency, EachFailedSaveGivesItsOwnSystemReason) {
    FilterModule module;
    std::string problem;
    ASSERT_TRUE(OpenFilterModule(&module, &problem)) << problem;
    Image image;
    ASSERT_TRUE(AllocateImage(&image, 64, 64, 24, &problem)) << problem;
    const std::string missing = testing::TempDir() + "no-such-folder/out.bmp";
    struct Failure {
        std::string path;
        const char *reason;
    };
    // The two saves fail at different steps: /dev/full can be opened but refuses what is written,
    // while the other path cannot be opened for want of its folder.
    const Failure failures[] = {{"/dev/full", "No space left on device"}, {missing, "No such file or directory"}};
    std::vector<std::thread> threads;
    for (const Failure &failure : failures) {
        threads.emplace_back([&module, &image, &failure] {
            // The repeats give the two threads' failures many chances to overlap. The string is
            // new in each round, so a reason from an earlier one cannot satisfy the check.
            for (int i = 0; i < 100; ++i) {
                std::string why;
                SaveBitmapFile(module, failure.path, image, FLT_FMT_BMP, &why);
                EXPECT_NE(why.find(failure.reason), std::string::npos) << why;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    CloseFilterModule(&module);
}

}  // namespace
