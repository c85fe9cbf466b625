# bash completion for vocari, the viewer                  -*- shell-script -*-
#
# Its command line is `vocari [--] [WORD...]`: --help and -- before the
# first word, and .pdb files and folders for the dictionary a word may name.
# shellcheck shell=bash
# _init_completion sets prev too; COMPREPLY=($(compgen ...)) is its way.
# shellcheck disable=SC2034,SC2207

_vocari()
{
    local cur prev words cword
    _init_completion || return

    local i
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && break
    done
    if ((i == cword)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--help --" -- "$cur"))
        return
    fi
    _filedir pdb
} &&
    complete -F _vocari vocari

# ex: filetype=sh
