// The ZIP writer's deflate against zlib at level 8 with the same window (32 KB) and memory level (8,
// a 15-bit hash), on each item of a mixed corpus and on the whole corpus. Reports input MB/s and
// the compressed size; each compressed stream is checked by inflating it with zlib.
#include "corpus.h"
#include "crashreporter/zip/deflate.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace {

class MemoryIo : public DeflateCompressor::Io
{
public:
    MemoryIo(const std::vector<unsigned char> &in, std::vector<unsigned char> &out) : input(in), output(out) {}
    size_t read(uint8_t *buffer, size_t maxBytes) override
    {
        const size_t n = std::min(maxBytes, input.size() - pos);
        std::memcpy(buffer, input.data() + pos, n);
        pos += n;
        return n;
    }
    bool write(const uint8_t *data, size_t length) override
    {
        output.insert(output.end(), data, data + length);
        return true;
    }

private:
    const std::vector<unsigned char> &input;
    std::vector<unsigned char> &output;
    size_t pos = 0;
};

size_t ownDeflate(DeflateCompressor &c, const std::vector<unsigned char> &in, std::vector<unsigned char> &out)
{
    out.clear();
    MemoryIo io(in, out);
    if (c.compress(io) != DeflateCompressor::Status::Ok)
        throw std::runtime_error("own deflate failed");
    return out.size();
}

size_t zlibDeflate(z_stream &s, const std::vector<unsigned char> &in, std::vector<unsigned char> &out)
{
    deflateReset(&s);
    out.resize(deflateBound(&s, in.size()));
    s.next_in = const_cast<Bytef *>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("zlib deflate failed");
    out.resize(s.total_out);
    return out.size();
}

void checkInflates(const std::vector<unsigned char> &packed, const std::vector<unsigned char> &original)
{
    z_stream s{};
    inflateInit2(&s, -15);
    std::vector<unsigned char> out(original.size() + 1);
    s.next_in = const_cast<Bytef *>(packed.data());
    s.avail_in = static_cast<uInt>(packed.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&s, Z_FINISH);
    const bool ok = r == Z_STREAM_END && s.total_out == original.size()
                    && std::memcmp(out.data(), original.data(), original.size()) == 0;
    inflateEnd(&s);
    if (!ok)
        throw std::runtime_error("stream does not inflate to the input");
}

std::vector<const CorpusItem *> select(int index)
{
    std::vector<const CorpusItem *> items;
    if (index < 0) {
        for (const CorpusItem &item : corpus())
            items.push_back(&item);
    } else {
        items.push_back(&corpus()[static_cast<size_t>(index)]);
    }
    return items;
}

void report(benchmark::State &state, const std::vector<const CorpusItem *> &items, size_t packed)
{
    size_t input = 0;
    for (const CorpusItem *item : items)
        input += item->data.size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input));
    state.counters["in_bytes"] = static_cast<double>(input);
    state.counters["out_bytes"] = static_cast<double>(packed);
    state.counters["ratio_pct"] = 100.0 * static_cast<double>(packed) / static_cast<double>(input);
}

void BM_OwnDeflate(benchmark::State &state)
{
    const auto items = select(static_cast<int>(state.range(0)));
    std::vector<uint8_t> work(16384);
    DeflateCompressor compressor(work.data(), work.size());
    std::vector<unsigned char> out;
    size_t packed = 0;
    for (const CorpusItem *item : items) {
        packed += ownDeflate(compressor, item->data, out);
        checkInflates(out, item->data);
    }
    for (auto _ : state) {
        for (const CorpusItem *item : items)
            benchmark::DoNotOptimize(ownDeflate(compressor, item->data, out));
    }
    report(state, items, packed);
}

void BM_ZlibDeflate(benchmark::State &state)
{
    const auto items = select(static_cast<int>(state.range(0)));
    z_stream s{};
    deflateInit2(&s, 8, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out;
    size_t packed = 0;
    for (const CorpusItem *item : items) {
        packed += zlibDeflate(s, item->data, out);
        checkInflates(out, item->data);
    }
    for (auto _ : state) {
        for (const CorpusItem *item : items)
            benchmark::DoNotOptimize(zlibDeflate(s, item->data, out));
    }
    deflateEnd(&s);
    report(state, items, packed);
}

// The dump item cut into pieces of state.range(0) bytes, each compressed as a stream of its own: an
// archive of many small entries, where what a stream costs before its first byte counts.
std::vector<std::vector<unsigned char>> smallEntries(size_t size)
{
    const std::vector<unsigned char> &dump = corpus()[3].data;
    std::vector<std::vector<unsigned char>> pieces;
    for (size_t at = 0; at + size <= dump.size(); at += size)
        pieces.emplace_back(dump.begin() + static_cast<std::ptrdiff_t>(at),
                            dump.begin() + static_cast<std::ptrdiff_t>(at + size));
    return pieces;
}

void reportPieces(benchmark::State &state, const std::vector<std::vector<unsigned char>> &pieces, size_t packed)
{
    const size_t input = pieces.size() * pieces.front().size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pieces.size()));
    state.counters["in_bytes"] = static_cast<double>(input);
    state.counters["out_bytes"] = static_cast<double>(packed);
}

void BM_OwnSmallEntries(benchmark::State &state)
{
    const auto pieces = smallEntries(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> work(16384);
    DeflateCompressor compressor(work.data(), work.size());
    std::vector<unsigned char> out;
    size_t packed = 0;
    for (const auto &piece : pieces) {
        packed += ownDeflate(compressor, piece, out);
        checkInflates(out, piece);
    }
    for (auto _ : state) {
        for (const auto &piece : pieces)
            benchmark::DoNotOptimize(ownDeflate(compressor, piece, out));
    }
    reportPieces(state, pieces, packed);
}

void BM_ZlibSmallEntries(benchmark::State &state)
{
    const auto pieces = smallEntries(static_cast<size_t>(state.range(0)));
    z_stream s{};
    deflateInit2(&s, 8, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out;
    size_t packed = 0;
    for (const auto &piece : pieces) {
        packed += zlibDeflate(s, piece, out);
        checkInflates(out, piece);
    }
    for (auto _ : state) {
        for (const auto &piece : pieces)
            benchmark::DoNotOptimize(zlibDeflate(s, piece, out));
    }
    deflateEnd(&s);
    reportPieces(state, pieces, packed);
}

void pieceArgs(benchmark::internal::Benchmark *b)
{
    b->ArgName("bytes");
    for (int size : {100, 1000, 10000})
        b->Arg(size);
    b->Unit(benchmark::kMillisecond);
}

void corpusArgs(benchmark::internal::Benchmark *b)
{
    b->ArgName("item");
    for (int i = 0; i < static_cast<int>(corpus().size()); ++i)
        b->Arg(i);
    b->Arg(-1); // the whole corpus
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_OwnDeflate)->Apply(corpusArgs);
BENCHMARK(BM_ZlibDeflate)->Apply(corpusArgs);
BENCHMARK(BM_OwnSmallEntries)->Apply(pieceArgs);
BENCHMARK(BM_ZlibSmallEntries)->Apply(pieceArgs);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    for (size_t i = 0; i < corpus().size(); ++i)
        std::printf("item %zu: %-7s %8zu bytes  %s\n", i, corpus()[i].name.c_str(), corpus()[i].data.size(),
                    corpus()[i].description.c_str());
    std::printf("item -1: the whole corpus, item by item\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
