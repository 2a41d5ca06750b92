#pragma once
// Copies of a run's secrets (a password, an account) that a server may echo back in a reply, so
// that they are masked wherever such text is logged or reported. The copies are wiped when the
// list goes.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SecretList {
  public:
    SecretList() = default;
    SecretList(std::initializer_list<std::string_view> secrets);
    ~SecretList();
    SecretList(SecretList&& other) noexcept = default;
    SecretList& operator=(SecretList&& other) noexcept;
    SecretList(const SecretList&) = delete;
    SecretList& operator=(const SecretList&) = delete;

    // An empty secret is none.
    void Add(std::string_view secret);
    void Add(const SecretList& other);

    // Each secret that stands as a word of `text` becomes "****": at the start of the text or
    // after a blank, a control, a quote, a bracket, '=', ',', ';' or ':', and at its end or
    // before one of those or '@', a sentence's end ('.', '!', '?' ...) in between. A secret
    // inside a word or a name ("in" of "Login" or "info.txt", "txt" of "a.txt") stays: a name
    // shown masked names a file that is not there. A secret counts in every form a URL may give
    // it in: any of its bytes may be written as a %XX escape. A secret that holds a shorter one
    // is masked whole.
    void Mask(std::string& text) const;

  private:
    void Wipe();

    // Longest first. Each secret stays where it was made, so no moved-from copy is left unwiped.
    std::vector<std::unique_ptr<std::string>> secrets_;
};
