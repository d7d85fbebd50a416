# Prints the matches that zsh's own completion offers for a command line, one a line, by typing
# the line and a tab into an interactive zsh on a pseudo terminal. compadd is wrapped to print
# every match it adds. Usage: zsh -f zsh-completion.zsh FUNCTION_DIRECTORY LINE
zmodload zsh/zpty
zpty shell zsh -f -i
zpty -w shell "PS1=''; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell 'compadd() {
    if [[ ${(j: :)@} == *-[OAD]\ * ]]; then builtin compadd "$@"; return; fi
    local -a hits; builtin compadd -A hits "$@"
    (( $#hits )) && print -rl -- "<match>"${^hits}
    builtin compadd "$@"
}'
# Tab runs the completion and then prints "<completed>", so that nothing more is typed while the
# completion runs: typed-ahead keys would reach it. The markers are written in two pieces, so that
# the echo of a typed command does not match them; the line is typed only once the shell has run
# everything before and waits at its prompt.
zpty -w shell 'complete-and-mark() { zle complete-word; print -n "<comp""leted>" }
zle -N complete-and-mark; bindkey "^I" complete-and-mark'
zpty -w shell 'zstyle ":completion:*" menu no; LISTMAX=100000; print "<rea""dy>"'
zpty -r shell line '*<ready>*'
zpty -w -n shell "$2"$'\t'
zpty -r shell output '*<completed>*'
for line in "${(@f)output}"; do
    [[ $line == *'<match>'* ]] && print -r -- "${${line#*<match>}%%$'\r'*}"
done
zpty -d shell
