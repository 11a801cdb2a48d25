#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

// Lines of text held as one buffer of their bytes and the offset where each
// ends. A message of millions of short lines costs its bytes plus four
// bytes a line, where a string per line costs thirty-two and often an
// allocation. The lines hold no line breaks of their own unless a caller
// put them there (the message writer splits such lines again).
class TTextLines {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        const_iterator(const TTextLines* lines, std::size_t i) : lines_(lines), i_(i) {}
        std::string_view operator*() const { return (*lines_)[i_]; }
        std::string_view operator[](difference_type n) const { return (*lines_)[std::size_t(difference_type(i_) + n)]; }
        const_iterator& operator++() { ++i_; return *this; }
        const_iterator operator++(int) { const_iterator t = *this; ++i_; return t; }
        const_iterator& operator--() { --i_; return *this; }
        const_iterator operator--(int) { const_iterator t = *this; --i_; return t; }
        const_iterator& operator+=(difference_type n) { i_ = std::size_t(difference_type(i_) + n); return *this; }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return difference_type(a.i_) - difference_type(b.i_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.i_ <=> b.i_; }

    private:
        const TTextLines* lines_ = nullptr;
        std::size_t i_ = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string_view;
    using size_type = std::size_t;

    TTextLines() = default;
    TTextLines(std::initializer_list<std::string_view> lines);
    TTextLines(const std::vector<std::string>& lines);  // NOLINT: lines of strings read as these

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    // The bytes of all lines, line breaks not counted.
    std::size_t Bytes() const { return bytes_.size(); }
    std::string_view operator[](std::size_t i) const
    {
        const std::size_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(start, ends_[i] - start);
    }
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    void push_back(std::string_view line);
    // Lines given as string views (or anything that converts to one).
    template <class It>
    void append(It first, It last)
    {
        if constexpr (std::is_base_of_v<std::random_access_iterator_tag,
                                        typename std::iterator_traits<It>::iterator_category>) {
            std::size_t bytes = 0;
            for (It i = first; i != last; ++i)
                bytes += std::string_view(*i).size();
            reserve(size() + std::size_t(last - first), Bytes() + bytes);
        }
        for (; first != last; ++first)
            push_back(std::string_view(*first));
    }
    void append(std::initializer_list<std::string_view> lines) { append(lines.begin(), lines.end()); }
    // The lines of `text`: a line ends at CR LF, at a lone CR or at a lone
    // LF; a final line break starts no further line.
    void AppendSplit(std::string_view text);
    // Line 0 becomes `line` (the others move along with the bytes).
    void ReplaceFront(std::string_view line);
    void clear();
    void reserve(std::size_t lines, std::size_t bytes);

    std::vector<std::string> ToVector() const;

    friend bool operator==(const TTextLines& a, const TTextLines& b)
    {
        return a.ends_ == b.ends_ && a.bytes_ == b.bytes_;
    }
    friend bool operator==(const TTextLines& a, const std::vector<std::string>& b);

private:
    std::string bytes_;
    std::vector<std::uint32_t> ends_;
};
