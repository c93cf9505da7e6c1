// A growable array and a cursor over it, for the configuration dialog's
// lists: its items, and the names and values of a choice.
//
// xArray<T> holds `count` elements in an array of `capacity`; appending
// beyond the capacity moves the elements into an array 100 elements
// larger.  Elements are reached by index and live until the array is
// destroyed (a pointer to one lasts until the next append).
//
// xIterator<T> is an index into one array.  It may stand one past the last
// element (after next() at the end), where current() is null; previous()
// and next() never leave the range 0 .. count.
#pragma once

#include <cstdint>

template <typename T>
class xArray {
public:
    explicit xArray(uint16_t initial_capacity)
        : capacity(initial_capacity), count(0), elements(new T[initial_capacity > 0 ? initial_capacity : 1]) {}
    ~xArray() { delete[] elements; }
    xArray(const xArray&) = delete;
    xArray& operator=(const xArray&) = delete;

    // Appends a copy of `value`.
    void add(const T& value) {
        if (count >= capacity) {
            uint16_t grown = static_cast<uint16_t>(capacity + 100);
            T* larger = new T[grown];
            for (uint16_t i = 0; i < count; ++i) larger[i] = elements[i];
            delete[] elements;
            elements = larger;
            capacity = grown;
        }
        elements[count++] = value;
    }
    // Element i (0 .. size() - 1).
    T& operator[](uint16_t i) { return elements[i]; }
    const T& operator[](uint16_t i) const { return elements[i]; }
    [[nodiscard]] uint16_t size() const { return count; }

private:
    uint16_t capacity;
    uint16_t count;
    T* elements;
};

template <typename T>
class xIterator {
public:
    explicit xIterator(xArray<T>& over) : position(0), array(&over) {}
    virtual ~xIterator() = default;
    xIterator(const xIterator&) = delete;
    xIterator& operator=(const xIterator&) = delete;

    // The element at the index, or null one past the last.
    virtual T* current() { return position < array->size() ? &(*array)[position] : nullptr; }
    [[nodiscard]] virtual uint16_t index() const { return position; }
    virtual void restart() { position = 0; }
    virtual void to_last() { position = array->size() > 0 ? static_cast<uint16_t>(array->size() - 1) : 0; }
    // Advances while below the count, so it can stand one past the last.
    virtual void next() {
        if (position < array->size()) ++position;
    }
    virtual void previous() {
        if (position > 0) --position;
    }
    [[nodiscard]] virtual bool at_end() const { return position >= array->size(); }
    [[nodiscard]] virtual bool at_first() const { return position == 0; }

private:
    uint16_t position;
    xArray<T>* array;
};
