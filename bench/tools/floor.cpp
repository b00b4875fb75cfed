// The floors of the whole-program benchmarks, each a process of its own so that its start and
// its end are measured as the program's are:
//     corvalen_bench_floor MODE[:drop] JOBS LIST [BLOB OUTDIR]
// LIST holds one input a line: "PATH" (read) or "PATH<TAB>NAME<TAB>OFFSET<TAB>SIZE" (plain,
// constrained), where NAME, OFFSET and SIZE place the bytes of its output file in BLOB, a file of
// every output's bytes one after the other (made from a run of the program beforehand). On JOBS
// threads, inputs taken in list order, every input is read and each of its fields converted with
// std::from_chars, and the values are kept to the end (":drop": each input's values go once it is
// done, for a program that lets each spectrum's counts go once its file is made).
//  - read:        nothing more (the floor of --info).
//  - plain:       OUTDIR is made at the start and each output file is written by its name as
//                 soon as its input is read.
//  - constrained: the rules the program writes by: nothing is seen before every input is read,
//                 then the files appear in list order. Each output is written ahead as an unnamed
//                 file in the folder above OUTDIR, and once everything is read OUTDIR is made and
//                 the files are linked into it in list order.
// The process ends without giving back what it holds, which its exit does.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct TInput {
    std::string FPath;
    std::string FName;
    std::size_t FOffset = 0;
    std::size_t FSize = 0;
};

bool ReadAll(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return true;
}

// Every field of the bytes that is a number, converted with std::from_chars alone.
void ConvertFields(const std::string& bytes, std::vector<double>& values) {
    values.clear();
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        while (p < end && (*p == '\t' || *p == ' ' || *p == '\r' || *p == '\n')) ++p;
        const char* field = p;
        while (p < end && *p != '\t' && *p != ' ' && *p != '\r' && *p != '\n') ++p;
        double v = 0;
        if (field < p && std::from_chars(field, p, v).ptr == p) values.push_back(v);
    }
}

bool WriteAll(int fd, const char* bytes, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "corvalen_bench_floor: %s: %s\n", what, std::strerror(errno));
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s read|plain|constrained JOBS LIST [BLOB OUTDIR]\n", argv[0]);
        return 2;
    }
    std::string_view mode = argv[1];
    const bool drop = mode.ends_with(":drop");
    if (drop) mode.remove_suffix(5);
    const unsigned jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
    const bool writes = mode != "read";
    if (writes && argc < 6) return 2;

    std::vector<TInput> inputs;
    {
        std::ifstream list(argv[3]);
        for (std::string line; std::getline(list, line);) {
            if (line.empty()) continue;
            TInput input;
            const std::size_t a = line.find('\t');
            input.FPath = line.substr(0, a);
            if (a != std::string::npos) {
                const std::size_t b = line.find('\t', a + 1), c = line.find('\t', b + 1);
                input.FName = line.substr(a + 1, b - a - 1);
                input.FOffset = std::strtoull(line.c_str() + b + 1, nullptr, 10);
                input.FSize = std::strtoull(line.c_str() + c + 1, nullptr, 10);
            }
            inputs.push_back(std::move(input));
        }
    }

    const char* blob = nullptr;
    int outDir = -1, above = -1;
    std::string outPath;
    if (writes) {
        const int fd = ::open(argv[4], O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) Fail("BLOB");
        if (info.st_size > 0) {
            void* map = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
            if (map == MAP_FAILED) Fail("BLOB");
            blob = static_cast<const char*>(map);
        }
        outPath = argv[5];
        while (outPath.size() > 1 && outPath.back() == '/') outPath.pop_back();
        if (mode == "plain") {
            if (::mkdir(outPath.c_str(), 0777) != 0 && errno != EEXIST) Fail("OUTDIR");
            outDir = ::open(outPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (outDir < 0) Fail("OUTDIR");
        } else {
            const std::size_t slash = outPath.rfind('/');
            const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : outPath.substr(0, slash);
            above = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (above < 0) Fail("the folder above OUTDIR");
            // An unnamed file stays only while it is open: room for one descriptor an input.
            rlimit limit{};
            if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
                limit.rlim_cur = limit.rlim_max;
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
        }
    }

    std::vector<std::vector<double>> kept(inputs.size());
    std::vector<int> unnamed(inputs.size(), -1);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        std::string bytes;
        std::vector<double> values;
        for (std::size_t i; (i = next.fetch_add(1)) < inputs.size();) {
            const TInput& input = inputs[i];
            if (!ReadAll(input.FPath, bytes)) {
                failed = true;
                continue;
            }
            ConvertFields(bytes, values);
            if (!drop) kept[i].assign(values.begin(), values.end());
            if (mode == "plain") {
                const int fd = ::openat(outDir, input.FName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
                if (fd < 0 || !WriteAll(fd, blob + input.FOffset, input.FSize)) failed = true;
                if (fd >= 0) ::close(fd);
            } else if (mode == "constrained") {
                const int fd = ::openat(above, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
                if (fd < 0 || !WriteAll(fd, blob + input.FOffset, input.FSize)) failed = true;
                unnamed[i] = fd;
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < std::min<std::size_t>(jobs, inputs.size()); ++t) pool.emplace_back(work);
        work();
    }
    if (failed) Fail("an input or an output");

    if (mode == "constrained") {
        if (::mkdir(outPath.c_str(), 0777) != 0 && errno != EEXIST) Fail("OUTDIR");
        outDir = ::open(outPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (outDir < 0) Fail("OUTDIR");
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const std::string self = "/proc/self/fd/" + std::to_string(unnamed[i]);
            if (::linkat(unnamed[i], "", outDir, inputs[i].FName.c_str(), AT_EMPTY_PATH) != 0 &&
                ::linkat(AT_FDCWD, self.c_str(), outDir, inputs[i].FName.c_str(), AT_SYMLINK_FOLLOW) != 0)
                Fail("a link");
        }
    }
    std::fflush(nullptr);
    std::_Exit(0);
}
