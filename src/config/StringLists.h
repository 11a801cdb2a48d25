#pragma once

#include "config/TPOPAcc.h"
#include "config/TRemind.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Ordered (name, object) list: not sorted, duplicates allowed, entries keep
// the order they were put in. The list owns its objects: deleting an entry or
// clearing the list frees them. An index outside 0 .. Count()-1 is a caller's
// error and throws std::out_of_range; callers check Count() first.
template <class T>
class TObjectList {
public:
    int Count() const { return int(items_.size()); }
    bool Empty() const { return items_.empty(); }

    const std::string& NameAt(int i) const { return At(i).name; }
    void SetNameAt(int i, std::string name) { At(i).name = std::move(name); }
    // The entry's object; null when the entry was added without one.
    T* ObjectAt(int i) const { return At(i).object.get(); }

    // Returns the new entry's index.
    int Append(std::string name, std::unique_ptr<T> object = nullptr)
    {
        items_.push_back({std::move(name), std::move(object)});
        return Count() - 1;
    }
    // i may be Count() (same as Append).
    void Insert(int i, std::string name, std::unique_ptr<T> object = nullptr)
    {
        if (i < 0 || i > Count())
            throw std::out_of_range("list index out of bounds");
        items_.insert(items_.begin() + i, Entry{std::move(name), std::move(object)});
    }
    void DeleteAt(int i)
    {
        At(i);
        items_.erase(items_.begin() + i);
    }
    void Clear() { items_.clear(); }

private:
    struct Entry {
        std::string name;
        std::unique_ptr<T> object;
    };
    Entry& At(int i) { return const_cast<Entry&>(std::as_const(*this).At(i)); }
    const Entry& At(int i) const
    {
        if (i < 0 || i >= Count())
            throw std::out_of_range("list index out of bounds");
        return items_[std::size_t(i)];
    }
    std::vector<Entry> items_;
};

// Ordered list of texts without objects (the spam filter and pop-up killer
// entries). Same rules as TObjectList.
class TStringList {
public:
    int Count() const { return int(items_.size()); }
    bool Empty() const { return items_.empty(); }
    const std::string& NameAt(int i) const { return items_.at(Index(i)); }
    void SetNameAt(int i, std::string name) { items_.at(Index(i)) = std::move(name); }
    int Append(std::string name)
    {
        items_.push_back(std::move(name));
        return Count() - 1;
    }
    void Insert(int i, std::string name)
    {
        if (i < 0 || i > Count())
            throw std::out_of_range("list index out of bounds");
        items_.insert(items_.begin() + i, std::move(name));
    }
    void DeleteAt(int i) { items_.erase(items_.begin() + std::ptrdiff_t(Index(i))); }
    void Clear() { items_.clear(); }
    const std::vector<std::string>& Items() const { return items_; }

private:
    std::size_t Index(int i) const
    {
        if (i < 0 || i >= Count())
            throw std::out_of_range("list index out of bounds");
        return std::size_t(i);
    }
    std::vector<std::string> items_;
};

// Accounts by acc_name, in Accounts.ini section order; an account's index is
// its position for CurAccount and the account menu.
class TAccountList : public TObjectList<TPOPAcc> {
public:
    // After a disconnect (and after loading) no account has been checked.
    void ResetLastCounts()
    {
        for (int i = 0; i < Count(); ++i)
            if (TPOPAcc* a = ObjectAt(i))
                a->last_count = -2;
    }
};
class TFilterList : public TStringList {};   // spam-filter words
class TKillerList : public TStringList {};   // pop-up killer title words
class TRemindList : public TObjectList<TRemind> {};   // entries have empty names

// The four lists the main window owns for the whole run.
struct SharedLists {
    TAccountList AccountList;
    TFilterList FilterList;
    TKillerList KillerList;
    TRemindList RemindList;
};
