#pragma once

#include <cstddef>
#include <string>

namespace QXE
{

// The bytes one run may make and keep for what its data asks: script values, function bodies,
// nodes and attributes, queued launches, images on host and device, video files, pictures and
// decoded frames. Whatever grows with the data is charged here before it is allocated; a charge
// past the limit stops the run with a text naming the bound. One thread charges and releases: it
// only counts.
class MemoryBudget
{
public:
    // No run keeps more than this, however large the machine.
    static constexpr unsigned long long ceiling = 512ull << 20;

    // The smaller of the ceiling and a quarter of the machine's memory.
    MemoryBudget();
    explicit MemoryBudget(unsigned long long limit) : limit(limit) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // The smaller of the ceiling, a quarter of the machine's memory and a quarter of deviceBytes.
    static unsigned long long limitFor(unsigned long long deviceBytes);

    // Counts bytes more, or throws RunStop (LimitReached) naming what and the bound when they
    // would pass the limit; nothing is counted then. Once the budget has a fault every charge
    // throws it.
    void charge(unsigned long long bytes, const char* what)
    {
        if (bytes > limit - (used_ < limit ? used_ : limit) || !fault_.empty())
            refuse(bytes, what);
        used_ += bytes;
    }
    void charge(unsigned long long bytes, const std::string& what) { charge(bytes, what.c_str()); }
    // Gives back bytes charged before. Giving back more than is charged is a fault of the program:
    // the count would no longer bound anything. A debug build stops at it; otherwise nothing is
    // given back and the budget keeps the fault, which fails the run (every later charge throws
    // it, and the test base reports it), and the host goes on. Never throws: holders give back
    // from their destructors.
    void release(unsigned long long bytes)
    {
        if (bytes > used_)
            releasedPastCharges(bytes);
        else
            used_ -= bytes;
    }
    unsigned long long used() const { return used_; }
    // What went wrong with the count, empty while nothing did.
    const std::string& fault() const { return fault_; }

    unsigned long long limit;

private:
    [[noreturn]] void refuse(unsigned long long bytes, const char* what) const;
    void releasedPastCharges(unsigned long long bytes);

    unsigned long long used_ = 0;
    std::string fault_;
};

// Bytes charged to one budget for as long as the holder lives: released when it goes, to the
// budget they were charged to. Without a budget it only counts. Every charge of a run is held in
// one of these.
class MemoryCharge
{
public:
    MemoryCharge() = default;
    explicit MemoryCharge(MemoryBudget* budget) : budget_(budget) {}
    ~MemoryCharge() { releaseAll(); }
    MemoryCharge(MemoryCharge&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_)
    {
        other.bytes_ = 0;
    }
    MemoryCharge& operator=(MemoryCharge&& other) noexcept
    {
        if (this != &other)
        {
            releaseAll();
            budget_ = other.budget_;
            bytes_ = other.bytes_;
            other.bytes_ = 0;
        }
        return *this;
    }
    MemoryCharge(const MemoryCharge&) = delete;
    MemoryCharge& operator=(const MemoryCharge&) = delete;

    // Charges bytes more; past the bound what was held stays held.
    void add(unsigned long long bytes, const char* what)
    {
        if (budget_)
            budget_->charge(bytes, what);
        bytes_ += bytes;
    }
    void add(unsigned long long bytes, const std::string& what) { add(bytes, what.c_str()); }
    // Gives back what is held, then charges bytes; past the bound nothing stays held.
    void replace(unsigned long long bytes, const std::string& what)
    {
        releaseAll();
        add(bytes, what);
    }
    // A charge of as many bytes on the same budget: what a copy of the holder costs.
    MemoryCharge copy(const char* what) const
    {
        MemoryCharge made(budget_);
        made.add(bytes_, what);
        return made;
    }
    // Takes over what other holds on the same budget.
    void absorb(MemoryCharge&& other)
    {
        if (other.budget_ != budget_)
            return;
        bytes_ += other.bytes_;
        other.bytes_ = 0;
    }
    void releaseAll()
    {
        if (budget_)
            budget_->release(bytes_);
        bytes_ = 0;
    }
    unsigned long long bytes() const { return bytes_; }
    MemoryBudget* budget() const { return budget_; }

private:
    MemoryBudget* budget_ = nullptr;
    unsigned long long bytes_ = 0;
};

// What the allocator takes for a block of bytes: its header, rounded up to its 16-byte steps.
constexpr unsigned long long heapBytes(unsigned long long bytes)
{
    return (bytes + 8 + 15) / 16 * 16;
}

// The heap a std::string of that length holds besides its object: none while it fits inside.
constexpr unsigned long long textBytes(std::size_t length)
{
    return length < 16 ? 0 : heapBytes(length + 1);
}

} // namespace QXE
