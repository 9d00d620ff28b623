"""Verifies signed tokens with PyJWT, an implementation independent of ours.

Usage: verify_tokens.py ALG PUBLIC_KEY_PEM TOKENS_FILE EXPECTED_JSON
EXPECTED_JSON holds "header" (the exact header), "claims" (member names in
order), "iss", "aud", "lifetime" and optionally "scope".
Prints "verified N" and exits 0 when every token passes.
"""
import json
import sys

import jwt


def main():
    alg, key_path, tokens_path, expected_path = sys.argv[1:5]
    with open(key_path) as f:
        key = f.read()
    with open(expected_path) as f:
        expected = json.load(f)
    with open(tokens_path) as f:
        tokens = [line.strip() for line in f if line.strip()]
    for number, token in enumerate(tokens):
        header = jwt.get_unverified_header(token)
        if header != expected["header"]:
            sys.exit(f"token {number}: header {header}")
        claims = jwt.decode(
            token, key, algorithms=[alg], audience=expected["aud"], issuer=expected["iss"],
            options={"require": ["iss", "iat", "exp", "aud"]})
        if list(claims) != expected["claims"]:
            sys.exit(f"token {number}: claim order {list(claims)}")
        if claims["exp"] - claims["iat"] != expected["lifetime"]:
            sys.exit(f"token {number}: lifetime {claims['exp'] - claims['iat']}")
        if "scope" in expected and claims.get("scope") != expected["scope"]:
            sys.exit(f"token {number}: scope {claims.get('scope')}")
    print(f"verified {len(tokens)}")


if __name__ == "__main__":
    main()
