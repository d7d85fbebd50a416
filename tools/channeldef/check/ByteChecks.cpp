// Byte checks (ByteChecks.h), run from the library's read observer, which watches no scan: a
// file's digest comes first, and bytes like the last load's take its findings. One pass stops
// only at notable bytes (vector or word search) for non-UTF-8, control and NUL bytes and the
// suppression word's hyphen; the markup then runs through the core's nesting scan. A file from
// 16 KiB is copied to up to seven workers, two jobs queued per thread; Wait rethrows a failure.
#include "ByteChecks.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "ByteSearch.h"
#include "DefinitionReader.h"
#include "MarkupText.h"
#include "Suppressions.h"
#include "UsableCpus.h"
#include "Utf8.h"

namespace channeldef::tool {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The value of the `encoding` pseudo-attribute of the XML declaration that opens `bytes` (after
// a byte order mark, if any), with its offset; an empty view when there is none.
std::string_view DeclaredEncoding(std::string_view bytes, std::size_t& at) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    constexpr std::string_view kOpening = "<?xml";
    const std::size_t start =
        bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    if (bytes.substr(start, kOpening.size()) != kOpening ||
        start + kOpening.size() >= bytes.size() || !IsXmlSpace(bytes[start + kOpening.size()])) {
        return {};
    }
    const std::size_t end = bytes.find("?>", start);
    const std::string_view declaration = bytes.substr(0, end);
    std::size_t name = declaration.find("encoding", start);
    if (name == npos) return {};
    std::size_t next = name + std::string_view("encoding").size();
    while (next < declaration.size() && IsXmlSpace(declaration[next])) ++next;
    if (next == declaration.size() || declaration[next] != '=') return {};
    ++next;
    while (next < declaration.size() && IsXmlSpace(declaration[next])) ++next;
    if (next == declaration.size() || (declaration[next] != '"' && declaration[next] != '\'')) {
        return {};
    }
    const std::size_t close = declaration.find(declaration[next], next + 1);
    if (close == npos) return {};
    at = next + 1;
    return declaration.substr(at, close - at);
}

// The encoding of a text in UTF-16 or UTF-32, told by its byte order mark or, without one, by
// the zero bytes around its first character, which in a definition file is ASCII ('<' or white
// space); empty for any other text. `byteOrderMark` tells which.
std::string WideEncoding(std::string_view bytes, bool& byteOrderMark) {
    static constexpr std::pair<std::string_view, const char*> kMarks[] = {
        {std::string_view("\xFF\xFE\0\0", 4), "UTF-32LE"},
        {std::string_view("\0\0\xFE\xFF", 4), "UTF-32BE"},
        {"\xFF\xFE", "UTF-16LE"},
        {"\xFE\xFF", "UTF-16BE"}};
    for (const auto& [mark, encoding] : kMarks) {
        if (bytes.substr(0, mark.size()) == mark) {
            byteOrderMark = true;
            return encoding;
        }
    }
    byteOrderMark = false;
    const auto ascii = [bytes](std::size_t at) {
        return at < bytes.size() && bytes[at] != '\0' &&
               static_cast<unsigned char>(bytes[at]) < 0x80;
    };
    const auto zero = [bytes](std::size_t at) { return at < bytes.size() && bytes[at] == '\0'; };
    if (ascii(0) && zero(1) && zero(2) && zero(3)) return "UTF-32LE";
    if (zero(0) && zero(1) && zero(2) && ascii(3)) return "UTF-32BE";
    if (ascii(0) && zero(1)) return "UTF-16LE";
    if (zero(0) && ascii(1)) return "UTF-16BE";
    return {};
}

// What one pass over a file's bytes finds, by offset (npos: none).
struct ByteScan {
    std::size_t notUtf8 = 0;  // bytes of no well-formed UTF-8 sequence
    std::size_t firstNotUtf8 = npos;
    std::size_t controlCharacters = 0;  // below U+0020 but tab, LF and CR
    std::size_t firstControlCharacter = npos;
    std::size_t firstNul = npos;
    bool mentionsSuppression = false;
};

// The suppression word is looked for where its hyphen stands, a byte that markup rarely holds.
constexpr std::string_view kWord = kSuppressionWord;
constexpr std::size_t kWordHyphen = kWord.find('-');
static_assert(kWordHyphen != npos && kWord.find('-', kWordHyphen + 1) == npos,
              "the suppression word is found by its one hyphen");

// The bytes that the pass stops at: those of multi-byte sequences (or of none), the control
// characters that XML forbids, and a hyphen. Plain ASCII markup passes many bytes at a time.
struct NotableBytes {
    static constexpr bool Has(unsigned char c) {
        return c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == '-';
    }
    static constexpr std::uint64_t Word(std::uint64_t w) {
        using namespace bytesearch::word;
        const std::uint64_t allowed = Equal(w, '\t') | Equal(w, '\n') | Equal(w, '\r');
        return (w & kHigh) | (Below(w, 0x20) & ~allowed) | Equal(w, '-');
    }
};

#if defined(CHANNELDEF_BYTE_SEARCH_SSE2) || defined(CHANNELDEF_BYTE_SEARCH_NEON)
// Found by the byte search through the argument's namespace.
inline bytesearch::Vector Of(NotableBytes, bytesearch::Vector v) {
    using namespace bytesearch;
    const Vector ascii = AtMost(v, 0x7f);
    const Vector allowed =
        Or(Not(AtMost(v, 0x1f)), Or(Equal(v, '\t'), Or(Equal(v, '\n'), Equal(v, '\r'))));
    return Or(Not(ascii), Or(Not(allowed), Equal(v, '-')));
}
#endif

// UTF-8 validity, NUL, control characters and the suppression word, in one pass.
ByteScan ScanBytes(std::string_view bytes) {
    ByteScan scan;
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* at = bytesearch::Find<NotableBytes>(begin, end);
    while (at < end) {
        const auto byte = static_cast<unsigned char>(*at);
        const auto offset = static_cast<std::size_t>(at - begin);
        std::size_t length = 1;
        if (byte == '-') {
            scan.mentionsSuppression =
                scan.mentionsSuppression ||
                (offset >= kWordHyphen && bytes.size() - (offset - kWordHyphen) >= kWord.size() &&
                 bytes.substr(offset - kWordHyphen, kWord.size()) == kWord);
        } else if (byte < 0x80) {
            if (scan.controlCharacters++ == 0) scan.firstControlCharacter = offset;
            if (byte == 0 && scan.firstNul == npos) scan.firstNul = offset;
        } else if (const std::size_t sequence = Utf8SequenceLength(bytes.substr(offset));
                   sequence > 0) {
            length = sequence;
        } else if (scan.notUtf8++ == 0) {
            scan.firstNotUtf8 = offset;
        }
        at = bytesearch::Find<NotableBytes>(at + length, end);
    }
    return scan;
}

// "UTF-8" in any case, or the common spelling without the hyphen.
bool NamesUtf8(std::string_view encoding) {
    std::string lower(encoding);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "utf-8" || lower == "utf8";
}

// The findings of the bytes of one file.
void CheckBytes(std::string_view bytes, ByteFindings& findings) {
    findings.wideEncoding = WideEncoding(bytes, findings.byteOrderMark);
    if (!findings.wideEncoding.empty()) return;
    TextPositions positions(bytes);
    std::size_t encodingAt = 0;
    const std::string_view encoding = DeclaredEncoding(bytes, encodingAt);
    if (!encoding.empty() && !NamesUtf8(encoding)) {
        findings.declaredEncoding = encoding;
        findings.declaredEncodingAt = positions.At(encodingAt);
    }
    const ByteScan scan = ScanBytes(bytes);
    if (scan.notUtf8 > 0) {
        findings.notUtf8 = scan.notUtf8;
        findings.firstNotUtf8 = positions.At(scan.firstNotUtf8);
    }
    if (scan.firstNul != npos) findings.firstNul = positions.At(scan.firstNul);
    if (scan.controlCharacters > 0) {
        findings.controlCharacters = scan.controlCharacters;
        findings.firstControlCharacter =
            static_cast<unsigned char>(bytes[scan.firstControlCharacter]);
        findings.firstControlCharacterAt = positions.At(scan.firstControlCharacter);
    }
    findings.mentionsSuppression = scan.mentionsSuppression;
    // The markup as the library's nesting scan passes it, the events its reading gives too.
    MarkupChecks markup;
    markup.Start(bytes, findings.markup);
    ScanElements(bytes, kMaxElementDepth, &markup);
}

// Files at least this large are checked on a worker thread; smaller ones cost less than the copy.
constexpr std::size_t kCheckedAsideFrom = 16 * 1024;

}  // namespace

// A few threads that check copies of files' bytes while the library reads on. At most two copies
// per thread wait, so that a load holds a bounded number of them. A thread is woken only when
// there is a job for it, the reader only when a job was taken or finished.
class ByteChecks::Workers {
public:
    // Starts up to `count` threads; none when the system refuses the first.
    explicit Workers(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            try {
                m_threads.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    ~Workers() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_jobAdded.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }
    bool Started() const { return !m_threads.empty(); }

    void Check(std::string_view bytes, ByteFindings& findings) {
        Job job{std::string(bytes), &findings};
        std::unique_lock<std::mutex> lock(m_mutex);
        m_jobDone.wait(lock, [this] { return m_jobs.size() < 2 * m_threads.size(); });
        m_jobs.push_back(std::move(job));
        lock.unlock();
        m_jobAdded.notify_one();
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_jobDone.wait(lock, [this] { return m_jobs.empty() && m_running == 0; });
        if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
    }

private:
    struct Job {
        std::string bytes;
        ByteFindings* findings;
    };

    void Work() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_jobAdded.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop) return;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            ++m_running;
            lock.unlock();
            m_jobDone.notify_one();  // room for another job
            std::exception_ptr failure;
            try {
                CheckBytes(job.bytes, *job.findings);
            } catch (...) {
                failure = std::current_exception();
            }
            job = Job();
            lock.lock();
            if (failure && !m_failure) m_failure = failure;
            --m_running;
            m_jobDone.notify_one();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_jobAdded;  // for the threads
    std::condition_variable m_jobDone;   // for the reader: a job was taken or finished
    std::deque<Job> m_jobs;
    std::size_t m_running = 0;
    std::exception_ptr m_failure;
    bool m_stop = false;
};

ByteChecks::ByteChecks() = default;

ByteChecks::~ByteChecks() = default;

LoadedDefinitions::BytesObserver ByteChecks::Observer() {
    return [this](const std::string& path, std::string_view bytes) { return Read(path, bytes); };
}

void ByteChecks::Wait() {
    if (m_workers) m_workers->Wait();
}

const ByteFindings* ByteChecks::Of(const std::string& path) const {
    const auto found = m_files.find(path);
    return found == m_files.end() ? nullptr : &found->second;
}

void ByteChecks::StartLoad() {
    m_lastLoad = std::move(m_files);
    m_files.clear();
}

void ByteChecks::AbandonLoad() {
    Wait();
    m_files = std::move(m_lastLoad);
    m_lastLoad.clear();
}

MarkupVisitor* ByteChecks::Read(const std::string& path, std::string_view bytes) {
    const auto [entry, first] = m_files.try_emplace(path);
    if (!first) return nullptr;  // a second load of the file: reported as such
    ByteFindings& findings = entry->second;
    const ContentDigest digest = DigestOf(bytes);
    if (const auto last = m_lastLoad.find(path);
        last != m_lastLoad.end() && last->second.digest == digest) {
        findings = std::move(last->second);
        return nullptr;
    }
    findings.digest = digest;
    if (bytes.size() >= kCheckedAsideFrom && !m_workers) {
        const unsigned threads = std::min(UsableCpus(), 8u);
        if (threads > 1) m_workers = std::make_unique<Workers>(threads - 1);
    }
    if (m_workers && m_workers->Started() && bytes.size() >= kCheckedAsideFrom) {
        m_workers->Check(bytes, findings);
    } else {
        CheckBytes(bytes, findings);
    }
    return nullptr;
}

}  // namespace channeldef::tool
