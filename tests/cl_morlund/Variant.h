#pragma once

#include "engine/files/MemoryBudget.h"

#include <memory>
#include <string>
#include <vector>

namespace cvx::cl
{
class Buffer;
class Image2D;
} // namespace cvx::cl

class Node;
class NodeAttribute;
struct ScriptFunction;

// The operator a script hands to "compare".
struct ScriptOperation
{
    enum Code
    {
        Add = 0,
        Subtract = 1,
        Multiply = 2,
        Divide = 3,
        Less = 4,
        LessEqual = 5,
        Equal = 6,
        Greater = 7,
        GreaterEqual = 8
    };
    Code code = Add;
};

// What "]" read on its own gives: the end of a list.
struct EndOfArray
{
};

// One script value of any kind.
class VariantData
{
public:
    virtual ~VariantData() = default;
    virtual std::unique_ptr<VariantData> clone() const = 0;
};

// One value of type T. Pointer kinds clone the pointer: clone and source refer to one object.
template <typename T> class VariantDataFactory : public VariantData
{
public:
    explicit VariantDataFactory(T value) : value(std::move(value)) {}
    std::unique_ptr<VariantData> clone() const override
    {
        return std::make_unique<VariantDataFactory<T>>(value);
    }

    T value;
};

// Texts and lists grow with what the script reads: their bytes stay charged to the run's budget
// while the value lives, and a copy is charged before it is made.
template <typename T> class ChargedVariantData : public VariantData
{
public:
    explicit ChargedVariantData(T value, QXE::MemoryCharge charge = QXE::MemoryCharge())
        : value(std::move(value)), charge(std::move(charge))
    {
    }
    std::unique_ptr<VariantData> clone() const override
    {
        QXE::MemoryCharge copied = charge.copy("a copy of a script value");
        return std::make_unique<VariantDataFactory<T>>(value, std::move(copied));
    }

    T value;
    QXE::MemoryCharge charge;
};

template <> class VariantDataFactory<std::string> : public ChargedVariantData<std::string>
{
public:
    using ChargedVariantData::ChargedVariantData;
};
template <> class VariantDataFactory<std::vector<int>> : public ChargedVariantData<std::vector<int>>
{
public:
    using ChargedVariantData::ChargedVariantData;
};
template <> class VariantDataFactory<std::vector<float>> : public ChargedVariantData<std::vector<float>>
{
public:
    using ChargedVariantData::ChargedVariantData;
};
template <>
class VariantDataFactory<std::vector<std::string>> : public ChargedVariantData<std::vector<std::string>>
{
public:
    using ChargedVariantData::ChargedVariantData;
};

// The owning handle of one value (empty when it holds none). Copies clone the value, so two
// handles never share a value object.
class Variant
{
public:
    Variant() = default;
    Variant(int value) { set(value); }
    Variant(float value) { set(value); }
    Variant(bool value) { set(value); }
    Variant(std::string value) { set(std::move(value)); }
    Variant(const char* value) { set(std::string(value)); }
    Variant(std::vector<int> value) { set(std::move(value)); }
    Variant(std::vector<float> value) { set(std::move(value)); }
    Variant(std::vector<std::string> value) { set(std::move(value)); }
    // A text or list whose bytes charge already holds.
    template <typename T> Variant(T value, QXE::MemoryCharge charge)
    {
        data_ = std::make_unique<VariantDataFactory<T>>(std::move(value), std::move(charge));
    }
    Variant(ScriptFunction* value) { set(value); }
    Variant(ScriptOperation value) { set(value); }
    Variant(EndOfArray value) { set(value); }
    Variant(Node* value) { set(value); }
    Variant(NodeAttribute* value) { set(value); }
    Variant(cvx::cl::Buffer* value) { set(value); }
    Variant(cvx::cl::Image2D* value) { set(value); }

    Variant(const Variant& other) : data_(other.data_ ? other.data_->clone() : nullptr) {}
    Variant(Variant&&) noexcept = default;
    // The clone is made before the old value goes, so assigning a handle to itself keeps it.
    Variant& operator=(const Variant& other)
    {
        std::unique_ptr<VariantData> copy = other.data_ ? other.data_->clone() : nullptr;
        data_ = std::move(copy);
        return *this;
    }
    Variant& operator=(Variant&&) noexcept = default;

    template <typename T> void set(T value)
    {
        data_ = std::make_unique<VariantDataFactory<T>>(std::move(value));
    }

    template <typename T> bool is() const
    {
        return dynamic_cast<const VariantDataFactory<T>*>(data_.get()) != nullptr;
    }
    // The value when it is of kind T, else null.
    template <typename T> T* get()
    {
        auto* data = dynamic_cast<VariantDataFactory<T>*>(data_.get());
        return data ? &data->value : nullptr;
    }
    template <typename T> const T* get() const
    {
        auto* data = dynamic_cast<const VariantDataFactory<T>*>(data_.get());
        return data ? &data->value : nullptr;
    }

    bool empty() const { return data_ == nullptr; }
    void release() { data_.reset(); }
    const VariantData* data() const { return data_.get(); }

    // The script's conversions; a value of another kind (or none) gives false, 0, 0.0 or "".
    bool toBool() const;
    int toInt() const;
    float toFloat() const;
    std::string toString() const;

private:
    std::unique_ptr<VariantData> data_;
};
