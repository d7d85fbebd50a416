# fish completion for channeldef: commands, options, kinds, paths, check's report formats, the
# diagnostic codes, and the URNs and data point names of the definition set named by -p, asked of
# channeldef __complete.

# The command and the words after it, as typed before the word being completed; options and the
# values of -p left out.
function __channeldef_command_words
    set -l tokens (commandline -opc)
    set -e tokens[1]
    while set -q tokens[1]
        switch $tokens[1]
            case -p --path --format --ignore --baseline --write-baseline --max-errors
                set -e tokens[1]
            case '-*'
            case '*'
                printf '%s\n' $tokens[1]
        end
        set -e tokens[1]
    end
end

# The -p options of the command line so far, for asking channeldef about the same set.
function __channeldef_path_options
    set -l tokens (commandline -opc)
    while set -q tokens[1]
        switch $tokens[1]
            case -p --path
                set -q tokens[2]; and printf '%s\n' -p $tokens[2]
                set -e tokens[1]
            case '--path=*'
                printf '%s\n' -p (string replace -- --path= '' $tokens[1])
            case '-p?*'
                printf '%s\n' -p (string sub -s 3 -- $tokens[1])
        end
        set -e tokens[1]
    end
end

# True when no command is typed yet.
function __channeldef_needs_command
    test (count (__channeldef_command_words)) -eq 0
end

# True when the command is one of $argv.
function __channeldef_command_is
    set -l words (__channeldef_command_words)
    set -q words[1]; and contains -- $words[1] $argv
end

# True when the command is $argv[1] and $argv[2] words follow it.
function __channeldef_argument
    set -l words (__channeldef_command_words)
    set -q words[1]; and test $words[1] = $argv[1]; and test (count $words) -eq (math $argv[2] + 1)
end

# Words that channeldef gives: urns KIND, names CHANNEL_URN, or codes.
function __channeldef_ask
    channeldef (__channeldef_path_options) __complete $argv 2>/dev/null
end

# Diagnostic codes for the last of the comma-separated codes being completed, with the codes
# before it in front: fish replaces the whole value. $argv[1], if given, goes in front too.
function __channeldef_codes
    set -l value (string replace -r -- '^--[a-z-]+=' '' (commandline -ct))
    set -l before (string match -r -- '^.*,' $value)
    printf "$argv[1]$before%s\n" (__channeldef_ask codes)
end

# True when the word being completed is --werror=CODE[,CODE] of check: --werror takes codes only
# after '=', so fish cannot have it as an option with a value.
function __channeldef_werror_codes
    __channeldef_command_is check; and string match -q -- '--werror=*' (commandline -ct)
end

# The word after the command: a channel URN or a kind.
function __channeldef_first_argument
    set -l words (__channeldef_command_words)
    printf '%s\n' $words[2]
end

set -l kinds channel channels datapoint datapoints value values

complete -c channeldef -f
complete -c channeldef -s p -l path -x -a '(__fish_complete_directories (commandline -ct))' \
    -d 'Definition directories, separated by ;'
complete -c channeldef -s v -l verbose -d "Show the library's progress log"
complete -c channeldef -s h -l help -d 'Show the help'
complete -c channeldef -n __channeldef_needs_command -l version -d 'Print the version'

complete -c channeldef -n __channeldef_needs_command -a channel \
    -d 'Print a channel record as the library resolves it'
complete -c channeldef -n __channeldef_needs_command -a index \
    -d "Print the index of a channel's data point"
complete -c channeldef -n __channeldef_needs_command -a xml \
    -d "Print the library's XML text of a definition"
complete -c channeldef -n __channeldef_needs_command -a list -d "List every definition's URN"
complete -c channeldef -n __channeldef_needs_command -a check \
    -d 'Report every problem of the definition files'
complete -c channeldef -n __channeldef_needs_command -a explain \
    -d 'Say what a diagnostic code of check means'
complete -c channeldef -n __channeldef_needs_command -a diff \
    -d 'Show what a host sees change between two sets'
complete -c channeldef -n __channeldef_needs_command -a graph \
    -d 'Print base-channel inheritance as a Graphviz graph'
complete -c channeldef -n __channeldef_needs_command -a schema \
    -d 'Print the XML Schema of definition files'
complete -c channeldef -n __channeldef_needs_command -a lsp \
    -d 'Serve editors as a language server'
complete -c channeldef -n __channeldef_needs_command -a help -d 'Print the help of a command'

complete -c channeldef -n 'not __channeldef_needs_command; and not __channeldef_command_is lsp' \
    -l json -d 'One JSON document on standard output'
complete -c channeldef -n '__channeldef_command_is check' -l werror -d 'Exit 1 on warnings too'
complete -c channeldef -n __channeldef_werror_codes -a '(__channeldef_codes --werror=)'
complete -c channeldef -n '__channeldef_command_is check' -l format -x -a 'text json sarif' \
    -d 'Report format'
complete -c channeldef -n '__channeldef_command_is check' -l ignore -x -a '(__channeldef_codes)' \
    -d 'Drop the diagnostics of CODE[,CODE]'
complete -c channeldef -n '__channeldef_command_is check' -l baseline -r -F \
    -d 'Report only findings the baseline FILE does not list'
complete -c channeldef -n '__channeldef_command_is check' -l write-baseline -r -F \
    -d 'Write the findings to the baseline FILE'
complete -c channeldef -n '__channeldef_command_is check' -l max-errors -x \
    -d 'Show diagnostics up to the Nth error only'
complete -c channeldef -n '__channeldef_command_is graph' -l types -d 'Show the types used too'

complete -c channeldef -n '__channeldef_argument channel 0; or __channeldef_argument index 0' \
    -a '(__channeldef_ask urns channels)'
complete -c channeldef -n '__channeldef_argument index 1' \
    -a '(__channeldef_ask names (__channeldef_first_argument))'
complete -c channeldef -n '__channeldef_argument xml 0; or __channeldef_argument list 0' \
    -a "$kinds"
complete -c channeldef -n '__channeldef_argument xml 1' \
    -a '(__channeldef_ask urns (__channeldef_first_argument))'
complete -c channeldef -n '__channeldef_command_is list check graph' -F
complete -c channeldef -n '__channeldef_argument explain 0' -a '(__channeldef_ask codes)'
complete -c channeldef -n '__channeldef_argument diff 0; or __channeldef_argument diff 1' \
    -a '(__fish_complete_directories (commandline -ct))'
complete -c channeldef -n '__channeldef_argument help 0' \
    -a 'channel index xml list check explain diff graph schema lsp help'
