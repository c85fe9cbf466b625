# bash completion for vocari-dict                          -*- shell-script -*-
#
# Completes the commands, each command's options (as `vocari-dict COMMAND
# --help` lists them), the values of the options that take one of a few, and
# the files: .pdb files and folders where a dictionary goes, any file for
# build's SOURCE and for -o. Both "--option value" and "--option=value" are
# completed, as the tool takes both. tests/completion_test.sh checks these
# lists against the tool's --help.
# shellcheck shell=bash
# COMPREPLY=($(compgen ...)) is bash-completion's way: the words are single.
# shellcheck disable=SC2207

_vocari_dict_commands="info words find article lookup verify export build search serve"

# The code pages --encoding takes, by their windows- names; cp1251 and 1251
# name the same ones, offered when the word begins so.
_vocari_dict_code_pages="1252 1250 1251 1253 1254 1255 1256 1257 1258 874 932 936 949 950"

# The options of each command but --encoding and --help, which every command
# takes.
_vocari_dict_options()
{
    case $1 in
        info) echo "--json" ;;
        words) echo "--from --count" ;;
        find) echo "--start --wrap" ;;
        article) echo "" ;;
        lookup) echo "--json" ;;
        verify) echo "--jobs" ;;
        export) echo "--format -o --output --force --jobs" ;;
        build) echo "-o --output --from --name --method --collation --no-counts --transliterate --page-size" ;;
        search) echo "--strategy --full-text --loose --distance --limit --jobs --json" ;;
        serve) echo "--listen --max-connections --idle-timeout" ;;
    esac
}

# The options that take a value (the next word, or after '=').
_vocari_dict_takes_value()
{
    case $1 in
        --from | --count | --start | --jobs | --format | -o | --output | --name | --method | --collation | \
            --page-size | --strategy | --distance | --limit | --listen | --max-connections | --idle-timeout | \
            --encoding)
            return 0
            ;;
    esac
    return 1
}

# What the positional argument number $2 (from 0) of command $1 is: "dict"
# (a dictionary file, or a folder of them), "file" (any file) or "none"
# (a word, a number).
_vocari_dict_positional()
{
    case $1:$2 in
        info:0 | words:0 | find:0 | article:0 | verify:0 | export:0) echo dict ;;
        lookup:*) echo dict ;; # DICT|FOLDER... TEXT: the last cannot be told apart
        search:0) echo none ;; # PATTERN
        search:* | serve:*) echo dict ;;
        build:0) echo file ;;
        *) echo none ;;
    esac
}

_vocari_dict()
{
    local cur prev words cword split
    _init_completion -s || return

    if ((cword == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$_vocari_dict_commands" -- "$cur"))
        fi
        return
    fi

    local command=${words[1]}
    [[ " $_vocari_dict_commands " == *" $command "* ]] || return

    # The option whose value this word is, if any.
    local option=
    if [[ $split == true ]]; then
        option=$prev
    elif ((cword > 2)) && _vocari_dict_takes_value "$prev"; then
        # Not after "--", which ends the options.
        local i
        option=$prev
        for ((i = 2; i < cword - 1; i++)); do
            [[ ${words[i]} == -- ]] && option=
        done
    fi
    if [[ $option ]]; then
        case $option in
            --format) COMPREPLY=($(compgen -W "tsv stardict dictd" -- "$cur")) ;;
            --from)
                [[ $command == build ]] && COMPREPLY=($(compgen -W "tsv dictd stardict" -- "$cur"))
                ;;
            --strategy)
                COMPREPLY=($(compgen -W "exact prefix substring suffix wildcard regex fuzzy word" -- "$cur"))
                ;;
            --method) COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur")) ;;
            --collation) COMPREPLY=($(compgen -W "none fold" -- "$cur")) ;;
            --encoding)
                local names=() number
                for number in $_vocari_dict_code_pages; do
                    case $cur in
                        [cC]*) names+=("cp$number") ;;
                        [0-9]*) names+=("$number") ;;
                        *) names+=("windows-$number") ;;
                    esac
                done
                COMPREPLY=($(compgen -W "${names[*]} auto" -- "$cur"))
                ;;
            -o | --output)
                if [[ $command == build ]]; then
                    _filedir pdb
                else
                    _filedir
                fi
                ;;
        esac
        return
    fi

    # Which positional argument this word is: the words since the command,
    # less the options and their values.
    local i ended='' position=0
    for ((i = 2; i < cword; i++)); do
        if [[ ! $ended && ${words[i]} == -- ]]; then
            ended=1
        elif [[ ! $ended && ${words[i]} == -[!0-9]* ]]; then
            # An option; its value is the next word unless given after '='.
            if [[ ${words[i]} != *=* ]] && _vocari_dict_takes_value "${words[i]}"; then
                i=$((i + 1))
            fi
        else
            position=$((position + 1))
        fi
    done

    if [[ ! $ended && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_vocari_dict_options "$command") --encoding --help" -- "$cur"))
        return
    fi

    case $(_vocari_dict_positional "$command" "$position") in
        dict) _filedir pdb ;;
        file) _filedir ;;
    esac
} &&
    complete -F _vocari_dict vocari-dict

# ex: filetype=sh
